// The application's entry: the Qt views, the system's stores and devices,
// and the controller that launches the core and exits through one path.
#include <QApplication>
#include <memory>
#include <string>

#include "QVDesktop/DesktopDisplayServices.h"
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
#include "app/views/QtScreenList.h"
#include "app/views/QtSettingsStore.h"
#include "app/views/SecretCredentialStore.h"
#include "base/LogMessage.h"
#include "common/NotificationManager.h"
#include "platform/audio/PulseAudioDeviceSet.h"
#include "platform/camera/SystemV4L2DeviceIo.h"
#include "platform/camera/V4L2CameraSystem.h"
#include "platform/display/X11DisplayServices.h"
#include "platform/vdd/SystemVirtualDisplayDriver.h"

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
    DisplayModeController& modes = app->display_modes();
    switch (item) {
      case MenuItem::kAutoSave: app->SwitchAutoSave(); break;
      case MenuItem::kAutoSaveOn: app->AutoSaveOn(); break;
      case MenuItem::kAutoSaveOff: app->AutoSaveOff(); break;
      case MenuItem::kExtendMode: modes.SetExtendMode(); break;
      case MenuItem::kMirrorMain: modes.SetMirrorMain(); break;
      case MenuItem::kMirrorExtend: modes.SetMirrorExtend(); break;
      case MenuItem::kMirrorSpecificArea:
      case MenuItem::kZoomIn: modes.SetMirrorArea(); break;
      case MenuItem::kBackToMirror: modes.BackToMirror(); break;
      case MenuItem::kAutoAdjust: modes.SwitchAutoAdjust(); break;
      case MenuItem::kAutoAdjOn: modes.AutoAdjOn(); break;
      case MenuItem::kAutoAdjOff: modes.AutoAdjOff(); break;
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
  // A spare output of the X server is the virtual monitor; without one
  // there is no card.
  std::unique_ptr<qvplatform::VirtualDisplayDriver> display_driver =
      qvplatform::SystemVirtualDisplayDriver::Open("");
  // One view of the X server's displays for the display modes and for the
  // screen capture of a play.
  std::shared_ptr<qvplatform::X11DisplayServices> displays = qvplatform::X11DisplayServices::Open("");
  if (displays) {
    DesktopDisplayServices::Install(displays);
  } else {
    LOG(LS_WARNING) << "No XRandR display services: displays can be neither configured nor captured";
  }
  QtScreenList screens;

  MainWindow main_window;
  PeerListWindow peer_list;
  PeerPropertyEditSheet peer_edit_sheet(&peer_list);
  PeerPropertyEditSheet peer_info_sheet(&main_window);
  AppDelegate::Services services;
  services.main_window = &main_window;
  services.peer_list = &peer_list;
  services.peer_edit_sheet = &peer_edit_sheet;
  services.peer_info_sheet = &peer_info_sheet;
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
  services.display_driver = display_driver.get();
  services.displays = displays.get();
  services.screens = &screens;
  // The area selection window is still to come: area mode is posted
  // without it.
  AppDelegate app(services);
  WireMenu(&main_window, &app);
  screens.on_screens_changed = [&app] { app.display_modes().ScreenParametersChanged(); };
  auto exit_app = [&app] { app.ExitApp(); };

  peer_list.on_close = exit_app;
  ExitSignals exit_signals(exit_app);

  app.Launch();
  application.exec();
  app.ExitApp();  // nothing when an exit path already ran
  screens.on_screens_changed = nullptr;
  DesktopDisplayServices::Uninstall();
  return 0;
}
