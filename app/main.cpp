// The application's entry: Qt, the application shell, and the exit signals
// that end it through its one exit path. A second instance of the same user
// is refused before it touches anything.
#include <QApplication>
#include <QMessageBox>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "QVPlayer/QVPlayerConfiguration.h"
#include "app/FeatureSetKey.h"
#include "app/core/InstanceLock.h"
#include "app/core/SigPipe.h"
#include "app/views/ApplicationShell.h"
#include "app/views/ExitSignals.h"
#include "app/views/QtSettingsStore.h"
#include "base/LogMessage.h"

namespace {

// Null when another instance runs (the user has been told); a lock that
// cannot be made at all does not keep the application from running.
bool TakeInstanceLock(std::unique_ptr<InstanceLock>* lock) {
  const std::string folder = std::filesystem::path(QtSettingsStore::DefaultPath()).parent_path();
  bool held_elsewhere = false;
  std::string error;
  *lock = InstanceLock::Take(folder, &held_elsewhere, &error);
  if (held_elsewhere) {
    LOG(LS_WARNING) << InstanceLock::kRefusedLog;
    QMessageBox refusal(QMessageBox::Warning, "Pravelin", InstanceLock::kRefusedMessage,
                        QMessageBox::Ok);
    refusal.setInformativeText(InstanceLock::kRefusedInformative);
    refusal.exec();
    return false;
  }
  if (!*lock) LOG(LS_WARNING) << "Running without the one-instance lock: " << error;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreSigPipe();
  QApplication application(argc, argv);
  std::unique_ptr<InstanceLock> instance;
  if (!TakeInstanceLock(&instance)) return 1;
  // The peer list's close ends the application through ExitApp, not Qt.
  application.setQuitOnLastWindowClosed(false);

  ApplicationShell::Stores stores;
  stores.state_folder = QVPlayerConfiguration::StateFolder();
  ApplicationShell shell(std::move(stores), kFeatureSetKey);
  ExitSignals exit_signals([&shell] { shell.Exit(); });
  shell.Launch();
  // Every exit road (the list's Exit, its close, an exit signal) ends the
  // loop through the shell's Exit.
  application.exec();
  shell.Exit();  // nothing when an exit road already ran
  return 0;
}
