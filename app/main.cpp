// The application's entry: the Qt views, the system's stores and devices,
// and the controller that launches the core and exits through one path.
#include <QApplication>
#include <memory>
#include <string>

#include "app/bridges/NotificationTranslatorApple.h"
#include "app/bridges/BelongingsRecordApple.h"
#include "app/core/AppDelegate.h"
#include "app/core/PeerListActions.h"
#include "app/core/SigPipe.h"
#include "app/core/TranslatorPlayerFace.h"
#include "app/views/ExitSignals.h"
#include "app/views/MainWindow.h"
#include "app/views/PeerListWindow.h"
#include "app/views/PeerPropertyEditSheet.h"
#include "app/views/QtInterfaceThread.h"
#include "app/views/QtInterfaceTimer.h"
#include "app/views/QtInterfaceWait.h"
#include "app/views/QtSettingsStore.h"
#include "app/views/SecretCredentialStore.h"
#include "base/LogMessage.h"
#include "common/NotificationManager.h"
#include "platform/audio/PulseAudioDeviceSet.h"
#include "platform/camera/SystemV4L2DeviceIo.h"
#include "platform/camera/V4L2CameraSystem.h"

namespace {

void WireMenu(MainWindow* main_window, AppDelegate* app) {
  main_window->on_menu_item = [app](MenuItem item) {
    switch (item) {
      case MenuItem::kAutoSave: app->SwitchAutoSave(); break;
      case MenuItem::kAutoSaveOn: app->AutoSaveOn(); break;
      case MenuItem::kAutoSaveOff: app->AutoSaveOff(); break;
      default: break;  // the display modes and the web setup have their own controllers
    }
  };
  main_window->on_video_selected = [app](int index, const std::string& title) {
    app->VideoSourceSelectionChanged(index, title);
  };
  main_window->on_audio_selected = [app](int index, const std::string& title) {
    app->AudioSourceSelectionChanged(index, title);
  };
}

// The peer list's calls on the application until the main window's
// controller takes them: exit works, the rest is logged.
class PeerListExitOnly : public PeerListActions {
 public:
  explicit PeerListExitOnly(std::function<void()> exit_app) : exit_app_(std::move(exit_app)) {}
  void CurrentRecord(const PeerRecordRef& record) override { Unserved("CurrentRecord", record); }
  void CurrentRecordItem(const PeerRow& row) override {
    LOG(LS_WARNING) << "Peer list: CurrentRecordItem " << row.name << " is not served yet";
  }
  void GetResolution(const PeerRecordRef& record) override { Unserved("GetResolution", record); }
  void CheckLoginCode(const PeerRecordRef& record) override { Unserved("CheckLoginCode", record); }
  void PlayPeerMedia(const PeerRecordRef& record) override { Unserved("PlayPeerMedia", record); }
  void StopPeerMedia() override { Unserved("StopPeerMedia", nullptr); }
  void SuspendPeerMedia() override { Unserved("SuspendPeerMedia", nullptr); }
  void ResumePeerMedia() override { Unserved("ResumePeerMedia", nullptr); }
  void ExitApp() override { exit_app_(); }

 private:
  static void Unserved(const char* action, const PeerRecordRef& record) {
    LOG(LS_WARNING) << "Peer list: " << action << " "
                    << (record ? record->GetBelongingsRecord().m_Name : std::string())
                    << " is not served yet";
  }
  std::function<void()> exit_app_;
};

}  // namespace

int main(int argc, char** argv) {
  IgnoreSigPipe();
  QApplication application(argc, argv);
  // The peer list's close ends the application through ExitApp, not Qt.
  application.setQuitOnLastWindowClosed(false);

  QtInterfaceThread interface_thread;
  QtInterfaceTimer interface_timer;
  QtInterfaceWait interface_wait;
  QtSettingsStore settings(QtSettingsStore::DefaultPath());
  SecretCredentialStore credentials;
  NotificationTranslatorApple notifications(NotificationManager::Instance());
  qvplatform::V4L2CameraSystem cameras(std::make_shared<qvplatform::SystemV4L2DeviceIo>());
  std::string sound_error;
  std::unique_ptr<qvplatform::PulseAudioDeviceSet> sound =
      qvplatform::PulseAudioDeviceSet::Connect(qvplatform::PulseAudioDeviceSet::Options(), &sound_error);
  if (!sound) LOG(LS_WARNING) << "No sound server: " << sound_error;

  MainWindow main_window;
  PeerListWindow peer_list;
  PeerPropertyEditSheet peer_edit_sheet(&peer_list);
  AppDelegate* app_for_exit = nullptr;
  auto exit_app = [&app_for_exit] {
    if (app_for_exit) app_for_exit->ExitApp();
    QApplication::quit();
  };
  PeerListExitOnly peer_list_actions(exit_app);
  AppDelegate::Services services;
  services.main_window = &main_window;
  services.peer_list = &peer_list;
  services.peer_edit_sheet = &peer_edit_sheet;
  services.peer_list_actions = &peer_list_actions;
  services.interface_timer = &interface_timer;
  services.settings = &settings;
  services.credentials = &credentials;
  services.interface_thread = &interface_thread;
  services.notifications = &notifications;
  services.cameras = &cameras;
  services.sound = sound.get();
  services.make_player = [&interface_wait] {
    return std::make_unique<TranslatorPlayerFace>(NotificationManager::Instance(), &interface_wait);
  };
  AppDelegate app(services);
  app_for_exit = &app;
  WireMenu(&main_window, &app);

  peer_list.on_close = exit_app;
  ExitSignals exit_signals(exit_app);

  app.Launch();
  application.exec();
  app.ExitApp();  // nothing when an exit path already ran
  return 0;
}
