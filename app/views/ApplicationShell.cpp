#include "app/views/ApplicationShell.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QThread>

#include "QVCam/MacCamVideoFrameReaderConfig.h"
#include "QVDesktop/DesktopChangeFile.h"
#include "QVDesktop/DesktopChangeRecord.h"
#include "QVDesktop/DesktopChangeRepair.h"
#include "QVDesktop/DesktopDisplayServices.h"
#include "app/bridges/NotificationTranslatorApple.h"
#include "app/core/InternetAccountController.h"
#include "app/core/MainWindowController.h"
#include "app/core/TranslatorPlayerFace.h"
#include "app/views/InternetAccountPanel.h"
#include "app/views/QtSettingsStore.h"
#include "app/views/SecretCredentialStore.h"
#include "base/LogMessage.h"
#include "common/NotificationManager.h"
#include "platform/audio/PulseAudioDeviceSet.h"
#include "platform/camera/SystemV4L2DeviceIo.h"
#include "platform/camera/V4L2CameraSystem.h"
#include "platform/display/X11DisplayServices.h"
#include "platform/vdd/SystemVirtualDisplayDriver.h"

ApplicationShell::ApplicationShell(Stores stores, std::string feature_set_key)
    : stores_(std::move(stores)), feature_set_key_(std::move(feature_set_key)) {
  // Qt titles a window without a title of its own (the sheets, the area
  // window, an alert raised before the main window has its title) with the
  // display name, and without one with the executable's name.
  QGuiApplication::setApplicationDisplayName(AppDelegate::kAppTitle);
  if (!stores_.settings) stores_.settings = std::make_unique<QtSettingsStore>(QtSettingsStore::DefaultPath());
  if (!stores_.credentials) stores_.credentials = std::make_unique<SecretCredentialStore>();
  notifications_ = std::make_unique<NotificationTranslatorApple>(NotificationManager::Instance());
  OpenDevices();
  BuildApp();
  WireMenu();
}

ApplicationShell::~ApplicationShell() {
  Exit();
  screens_.on_screens_changed = nullptr;
  peer_list_.on_close = nullptr;
  main_window_.on_close = nullptr;
  app_.reset();
  if (displays_) DesktopDisplayServices::Uninstall();
  if (!stores_.state_folder.empty()) DesktopChangeRecord::Uninstall();
}

void ApplicationShell::Launch() { app_->Launch(); }

// exit, not quit: quit first offers every window a close, and the main
// window refuses one (it asks the user first), which cancels the quit and
// keeps the process running with no window to end it. exit ends every loop
// of the thread, whatever the windows answer. Outside a loop (a test that
// drives the windows itself) there is none to end, and an exit would end
// the next loop at once.
void ApplicationShell::EndEventLoops() {
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void ApplicationShell::Exit() { app_->ExitApp(); }

void ApplicationShell::OpenDevices() {
  cameras_ = std::make_unique<qvplatform::V4L2CameraSystem>(std::make_shared<qvplatform::SystemV4L2DeviceIo>());
  std::string sound_error;
  sound_ = qvplatform::PulseAudioDeviceSet::Connect(qvplatform::PulseAudioDeviceSet::Options(), &sound_error);
  if (!sound_) LOG(LS_WARNING) << "No sound server: " << sound_error;
  // A spare output of the X server is the virtual monitor; without one
  // there is no card.
  display_driver_ = qvplatform::SystemVirtualDisplayDriver::Open("");
  // One view of the X server's displays for the display modes and for the
  // screen capture of a play.
  displays_ = qvplatform::X11DisplayServices::Open("");
  if (displays_) {
    DesktopDisplayServices::Install(displays_);
  } else {
    LOG(LS_WARNING) << "No XRandR display services: displays can be neither configured nor captured";
  }
  RepairAndRecordDesktopChanges();
}

// Beside the driver's own repair of a monitor left plugged (above), and
// before anything of this run changes the desktop.
void ApplicationShell::RepairAndRecordDesktopChanges() {
  if (stores_.state_folder.empty()) return;
  const std::string path = stores_.state_folder + "/" + DesktopChangeFile::kFileName;
  DesktopChangeRepair(displays_.get(), sound_.get()).Run(path);
  DesktopChangeRecord::Install(std::make_shared<DesktopChangeRecord>(path));
}

std::string ApplicationShell::DocumentsFolder(SettingsStore& settings) {
  const std::string configured = settings.IsReadable() ? settings.GetText(kDocumentsFolderKey) : "";
  if (!configured.empty()) return configured;
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

void ApplicationShell::BuildApp() {
  AppDelegate::Services services;
  services.main_window = &main_window_;
  services.peer_list = &peer_list_;
  services.peer_edit_sheet = &peer_edit_sheet_;
  services.peer_info_sheet = &peer_info_sheet_;
  services.interface_timer = &interface_timer_;
  services.settings = stores_.settings.get();
  services.credentials = stores_.credentials.get();
  services.interface_thread = &interface_thread_;
  services.notifications = notifications_.get();
  services.cameras = cameras_.get();
  services.sound = sound_.get();
  services.loopback_device_name = qvplatform::PulseAudioDeviceSet::Options().loopbackDeviceName;
  services.end_event_loop = [] { EndEventLoops(); };
  services.make_player = [this] {
    return std::make_unique<TranslatorPlayerFace>(NotificationManager::Instance(), &interface_thread_);
  };
  services.display_driver = display_driver_.get();
  services.displays = displays_.get();
  services.screens = &screens_;
  services.open_area_selection = [this](const ScreenFrame& frame) { OpenAreaSelection(frame); };
  services.internet_account_view = main_window_.account_panel();
  services.documents_folder = DocumentsFolder(*stores_.settings);
  // The feature-set file is installed with the camera's placeholder picture.
  services.data_folder = MacCamVideoFrameReaderConfig::DefaultDataFolder();
  services.feature_set_key = feature_set_key_;
  app_ = std::make_unique<AppDelegate>(services);
  screens_.on_screens_changed = [this] { app_->display_modes().ScreenParametersChanged(); };
  peer_list_.on_close = [this] { Exit(); };
  // The main window has no close button of its own; a window manager's
  // close takes the window's own way back to the peer list, which asks
  // first and ends a play.
  main_window_.on_close = [this] {
    if (MainWindowController* c = app_->main_window_controller()) c->BackToSelectServer();
  };
}

// Called from a menu action, never from inside the window it replaces.
void ApplicationShell::OpenAreaSelection(const ScreenFrame& frame) {
  QScreen* screen = AreaSelectView::ScreenShowing(frame);
  if (!screen) return;
  // The capture has what the last window left it; Escape gives it back.
  const MirrorAreaOptions in_use =
      area_selection_ ? area_selection_->selection().AreaInUse() : MirrorAreaOptions();
  area_selection_ = std::make_unique<AreaSelectView>(screen, notifications_.get(), in_use,
                                                     [this] { app_->display_modes().EscZoomIn(); });
  area_selection_->Open();
}

// The main window's actions on the chosen receiver.
void ApplicationShell::RunMainWindowItem(MenuItem item) {
  MainWindowController* c = app_->main_window_controller();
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

void ApplicationShell::WireMenu() {
  AppDelegate* app = app_.get();
  main_window_.on_menu_item = [this, app](MenuItem item) {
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
      default: RunMainWindowItem(item); break;
    }
  };
  main_window_.account_panel()->on_login = [app] {
    if (InternetAccountController* account = app->internet_account()) account->LoginGmailButton();
  };
  main_window_.on_play_button = [app] {
    if (MainWindowController* c = app->main_window_controller()) c->Play();
  };
  main_window_.on_setup_button = [app] {
    if (MainWindowController* c = app->main_window_controller()) c->SetupMenu();
  };
  main_window_.on_video_selected = [app](int index, const std::string& title) {
    app->VideoSourceSelectionChanged(index, title);
  };
  main_window_.on_audio_selected = [app](int index, const std::string& title) {
    app->AudioSourceSelectionChanged(index, title);
  };
}
