// The application's entry: the Qt views, the system's stores and devices,
// and the controller that launches the core and exits through one path.
#include <QApplication>
#include <memory>
#include <string>

#include "app/bridges/NotificationTranslatorApple.h"
#include "app/core/AppDelegate.h"
#include "app/core/MainWindowController.h"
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

// The main window's actions on the chosen receiver.
void RunMainWindowItem(MainWindowController* c, MenuItem item) {
  if (!c) return;
  switch (item) {
    case MenuItem::kPlay: c->Play(); break;
    case MenuItem::kStop: c->Stop(); break;
    case MenuItem::kShowInfo: c->ShowInfo(); break;
    case MenuItem::kWebSetup: c->WebConfig(); break;
    case MenuItem::kWebRemote: c->WebRemote(); break;
    case MenuItem::kBackToSelectServer: c->BackToSelectServer(); break;
    case MenuItem::kAutoRatio: c->SetAutoRatio(); break;
    case MenuItem::kPanScan: c->SetPanScan(); break;
    case MenuItem::kLetterBox: c->SetLetterBox(); break;
    case MenuItem::k16_10: c->Set16_10(); break;
    case MenuItem::k16_9: c->Set16_9(); break;
    default: c->SelectResolution(item); break;  // nothing for other items
  }
}

void WireMenu(MainWindow* main_window, AppDelegate* app) {
  main_window->on_menu_item = [app](MenuItem item) {
    switch (item) {
      case MenuItem::kAutoSave: app->SwitchAutoSave(); break;
      case MenuItem::kAutoSaveOn: app->AutoSaveOn(); break;
      case MenuItem::kAutoSaveOff: app->AutoSaveOff(); break;
      // The display modes have their own controller.
      default: RunMainWindowItem(app->main_window_controller(), item); break;
    }
  };
  main_window->on_play_button = [app] {
    if (MainWindowController* c = app->main_window_controller()) c->Play();
  };
  main_window->on_setup_button = [app] {
    if (MainWindowController* c = app->main_window_controller()) c->SetupMenu();
  };
  main_window->on_video_selected = [app](int index, const std::string& title) {
    app->VideoSourceSelectionChanged(index, title);
  };
  main_window->on_audio_selected = [app](int index, const std::string& title) {
    app->AudioSourceSelectionChanged(index, title);
  };
}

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
  AppDelegate::Services services;
  services.main_window = &main_window;
  services.peer_list = &peer_list;
  services.peer_edit_sheet = &peer_edit_sheet;
  services.interface_timer = &interface_timer;
  services.settings = &settings;
  services.credentials = &credentials;
  services.interface_thread = &interface_thread;
  services.notifications = &notifications;
  services.cameras = &cameras;
  services.sound = sound.get();
  services.loopback_device_name = qvplatform::PulseAudioDeviceSet::Options().loopbackDeviceName;
  services.end_event_loop = [] { QApplication::quit(); };
  services.make_player = [&interface_wait] {
    return std::make_unique<TranslatorPlayerFace>(NotificationManager::Instance(), &interface_wait);
  };
  AppDelegate app(services);
  WireMenu(&main_window, &app);
  auto exit_app = [&app] { app.ExitApp(); };

  peer_list.on_close = exit_app;
  ExitSignals exit_signals(exit_app);

  app.Launch();
  application.exec();
  app.ExitApp();  // nothing when an exit path already ran
  return 0;
}
