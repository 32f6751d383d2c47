// The application's entry: Qt, the application shell, and the exit signals
// that end it through its one exit path.
#include <QApplication>

#include "app/core/SigPipe.h"
#include "app/views/ApplicationShell.h"
#include "app/views/ExitSignals.h"

int main(int argc, char** argv) {
  IgnoreSigPipe();
  QApplication application(argc, argv);
  // The peer list's close ends the application through ExitApp, not Qt.
  application.setQuitOnLastWindowClosed(false);

  ApplicationShell shell;
  ExitSignals exit_signals([&shell] { shell.Exit(); });
  shell.Launch();
  application.exec();
  shell.Exit();  // nothing when an exit path already ran
  return 0;
}
