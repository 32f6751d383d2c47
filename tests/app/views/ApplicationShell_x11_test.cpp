// The application's exit road as the executable runs it, on Qt's X
// platform over Xvfb: the shell's exit ends Qt's event loop whatever its
// windows answer to a close.
#include "app/views/ApplicationShell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "tests/app/core/RecordingViews.h"
#include "tests/support/XServerFixture.h"

namespace {

constexpr int kExitBoundMs = 30000;

ApplicationShell::Stores MemoryStores() {
  ApplicationShell::Stores stores;
  stores.settings = std::make_unique<MemorySettings>();
  stores.credentials = std::make_unique<MemoryCredentials>();
  return stores;
}

// The main window refuses a close (it asks the user first), and so did the
// quit that Qt offers every window before it ends the loop; with the "+"
// sheet open on the list the exit ends the loop all the same.
TEST(ApplicationShellTest, TheExitEndsTheEventLoopWithTheMainWindowOrASheetShown) {
  auto server = qvtest::XServer::StartXvfb({1280, 800});
  setenv("DISPLAY", server->Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "application_shell";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  for (const bool main_window_shown : {true, false}) {
    ApplicationShell shell(MemoryStores());
    shell.Launch();
    if (main_window_shown) {
      shell.peer_list().HideWindow();
      shell.main_window().ShowWindow();
    } else {
      shell.peer_list().button("add")->click();
    }
    QTimer::singleShot(0, &shell.main_window(), [&shell] { shell.Exit(); });
    // A loop the exit left running ends here, with a status of its own.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(kExitBoundMs);
    EXPECT_EQ(0, QApplication::exec()) << (main_window_shown ? "main window" : "sheet");
  }
}

}  // namespace
