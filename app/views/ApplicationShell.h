#ifndef APP_VIEWS_APPLICATIONSHELL_H_
#define APP_VIEWS_APPLICATIONSHELL_H_

#include <memory>
#include <string>

#include "app/core/AppDelegate.h"
#include "app/core/CredentialStore.h"
#include "app/core/SettingsStore.h"
#include "app/views/AreaSelectView.h"
#include "app/views/MainWindow.h"
#include "app/views/PeerListWindow.h"
#include "app/views/PeerPropertyEditSheet.h"
#include "app/views/QtInterfaceThread.h"
#include "app/views/QtInterfaceTimer.h"
#include "app/views/QtScreenList.h"

namespace qvplatform {
class PulseAudioDeviceSet;
class V4L2CameraSystem;
class VirtualDisplayDriver;
class X11DisplayServices;
}  // namespace qvplatform

// The whole application as the executable runs it: the windows, the
// system's stores and devices, the display driver and the application
// controller, wired together. Tests build the same object in process and
// choose the stores. A QApplication must exist for its whole life.
//
// Threads: built, launched and destroyed on the Qt main thread.
class ApplicationShell {
 public:
  struct Stores {
    // Null: the INI file in the user's config folder.
    std::unique_ptr<SettingsStore> settings;
    // Null: the user's Secret Service keyring.
    std::unique_ptr<CredentialStore> credentials;
    // The folder of the record of what the application changes on the
    // desktop (DesktopChangeRecord), which the launch reads to put back
    // what a run that could not restore left changed; empty: no record is
    // kept or read.
    std::string state_folder;
  };

  // The setting that names the user's Documents folder; without it, Qt's.
  static constexpr const char* kDocumentsFolderKey = "DocumentsFolder";

  // The feature-set file is read with `feature_set_key`; with none, no
  // file is read.
  explicit ApplicationShell(Stores stores = Stores(), std::string feature_set_key = "");
  // Runs the exit path if nothing ran it yet, then frees the core.
  ~ApplicationShell();
  ApplicationShell(const ApplicationShell&) = delete;
  ApplicationShell& operator=(const ApplicationShell&) = delete;

  void Launch();
  // Stops playback, restores what the system changed and ends Qt's event
  // loops, whatever the windows would answer to a close; later calls do
  // nothing.
  void Exit();

  AppDelegate& app() { return *app_; }
  MainWindow& main_window() { return main_window_; }
  PeerListWindow& peer_list() { return peer_list_; }
  // The last area selection window opened; null before the first.
  AreaSelectView* area_selection() { return area_selection_.get(); }

 private:
  static std::string DocumentsFolder(SettingsStore& settings);
  static void EndEventLoops();
  void OpenDevices();
  // Puts back what the record of an earlier run says it left changed, then
  // records this run's changes.
  void RepairAndRecordDesktopChanges();
  void BuildApp();
  void WireMenu();
  void RunMainWindowItem(MenuItem item);
  // Opens the area selection on the screen the display modes chose.
  void OpenAreaSelection(const ScreenFrame& frame);

  QtInterfaceThread interface_thread_;
  QtInterfaceTimer interface_timer_;
  Stores stores_;
  const std::string feature_set_key_;
  std::unique_ptr<NotificationTranslatorApple> notifications_;
  std::unique_ptr<qvplatform::V4L2CameraSystem> cameras_;
  std::unique_ptr<qvplatform::PulseAudioDeviceSet> sound_;
  std::unique_ptr<qvplatform::VirtualDisplayDriver> display_driver_;
  std::shared_ptr<qvplatform::X11DisplayServices> displays_;
  QtScreenList screens_;
  MainWindow main_window_;
  PeerListWindow peer_list_;
  PeerPropertyEditSheet peer_edit_sheet_{&peer_list_};
  PeerPropertyEditSheet peer_info_sheet_{&main_window_};
  std::unique_ptr<AreaSelectView> area_selection_;
  std::unique_ptr<AppDelegate> app_;
};

#endif  // APP_VIEWS_APPLICATIONSHELL_H_
