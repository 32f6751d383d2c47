/*
 * Carries the application from launch to exit: Launch fills the device pop-ups, settles the
 * feature flags, builds the peer list, registers the notification observers and only then makes
 * the core and logs into the LAN. Observers called on other threads copy what they need and post
 * the rest to the interface thread, where a shared alive flag is checked before the object is
 * touched. Stored settings load once through CheckAutoSave, and ExitApp writes or removes them
 * before it stops and frees the core. The peer list's actions pass through to the main window's
 * controller, which shares the flags, ratio and domain handle by pointer.
 */
#include "app/core/AppDelegate.h"

#include <optional>

#include "app/bridges/BM_SignalReceiver.h"
#include "app/bridges/BelongingsManagerApple.h"
#include "app/core/AspectRatio.h"
#include "app/core/BelongingsScanReportObserver.h"
#include "app/core/CredentialStore.h"
#include "app/core/FunConfigReader.h"
#include "app/core/InterfaceThread.h"
#include "app/core/InternetAccountController.h"
#include "app/core/MainWindowController.h"
#include "app/core/MainWindowView.h"
#include "app/core/PeerListView.h"
#include "app/core/PeerListWindowController.h"
#include "app/core/PeerPropertyEditController.h"
#include "app/core/SettingsStore.h"
#include "QVPlayer/QVPeerTracer.h"
#include "base/LogMessage.h"
#include "platform/audio/AudioDeviceSet.h"
#include "platform/camera/CameraSystem.h"

namespace {

// Kept out of kSettingKeys: an exit with Auto Save off removes those keys but still writes this
// one, so the next launch finds the choice.
const char kAutoSave[] = "AutoSave";
const char kAutoAdj[] = "AutoAdj";
const char kExtendMode[] = "ExtendMode";
const char kMirrorMain[] = "MirrorMain";
const char kAutoRatio[] = "AutoRatio";
const char kAspectRatio[] = "AspectRatio";
// The keys an exit with Auto Save off removes. They must stay the same five that GetCurrentSetting
// returns, or a setting written by one exit would outlive the removal by a later one.
const char* const kSettingKeys[] = {kAutoAdj, kExtendMode, kMirrorMain, kAutoRatio, kAspectRatio};

const char kOpenConfigErrorDomain[] = "Open config";
constexpr int kXmlFormatErrorCode = 200;
const char kXmlFormatErrorText[] = "XML format error";

// Only these two states act in OnDomainStatusChanged; another value, such as 2, leaves the scan
// and the stored handle as they are.
constexpr int kLanLoggedIn = 1;
constexpr int kLanDisconnected = 3;

// A camera named "Cam A" gives "Default (Cam A)". That title is no device name, so the selection
// handlers map index 0 back to the stored name.
std::string DefaultTitle(const std::string& device_name) {
  return "Default (" + device_name + ")";
}

// Names the part of the LAN account that is missing: the user mends that.
const char* MissingAccountNotice(bool has_name, bool has_password) {
  // Call this only when at least one part is missing. Once the case of both missing is gone, a
  // present name means it is the password that is lacking.
  if (!has_name && !has_password) return AppDelegate::kMissingAccountNotice;
  return has_name ? AppDelegate::kMissingAccountPasswordNotice
                  : AppDelegate::kMissingAccountNameNotice;
}

}  // namespace

// The display modes are made here, not in Launch, because Launch and the getters dereference
// display_modes_ without a null check. The core does not exist yet at this point.
AppDelegate::AppDelegate(const Services& services) : services_(services) {
  DisplayModeController::Services modes;
  modes.main_window = services.main_window;
  modes.notifications = services.notifications;
  modes.driver = services.display_driver;
  modes.displays = services.displays;
  modes.screens = services.screens;
  modes.open_area_selection = services.open_area_selection;
  display_modes_ = std::make_unique<DisplayModeController>(modes);
  if (services.internet_account_view) {
    InternetAccountController::Services account;
    account.view = services.internet_account_view;
    account.interface_thread = services.interface_thread;
    // Asks for the core at each call instead of keeping a pointer: player_ is null before Launch
    // makes it and again after ExitApp frees it.
    account.player = [this] { return player_.get(); };
    account.documents_folder = services.documents_folder;
    internet_account_ = std::make_unique<InternetAccountController>(account);
  }
}

// Needs peer_list_controller_ to exist already, since its raw pointer is copied into the services
// here; LaunchPeerList keeps that order.
void AppDelegate::MakeMainWindowController() {
  MainWindowController::Services s;
  s.main_window = services_.main_window;
  s.peer_list = services_.peer_list_control ? services_.peer_list_control : peer_list_controller_.get();
  s.display_modes = services_.display_modes ? services_.display_modes : display_modes_.get();
  s.interface_thread = services_.interface_thread;
  s.notifications = services_.notifications;
  s.player = [this] { return player_.get(); };
  s.check_auto_save = [this] { CheckAutoSave(); };
  s.mark_display_modes = [this] { display_modes_->SetIndicator(auto_save_); };
  // Without a sheet the callback stays an empty std::function.
  if (services_.peer_info_sheet) {
    s.show_peer_properties = [this](const PeerRow& row, std::function<void()> closed) {
      ShowPeerProperties(row, std::move(closed));
    };
  }
  s.loopback_device_name = services_.loopback_device_name;
  MainWindowController::State state;
  // These point at this object's own fields, so a change on either side is seen by the other at
  // once. The destructor therefore resets the controller while the fields still exist.
  state.flags = &flags_;
  state.auto_ratio = &auto_ratio_;
  state.current_ratio = &current_ratio_;
  state.lan_domain_handle = &lan_domain_handle_;
  main_window_controller_ = std::make_unique<MainWindowController>(s, state);
}

AppDelegate::~AppDelegate() {
  *alive_ = false;
  // Observers go before the controllers they call. The name is stored beside each handle because
  // removal takes both.
  for (const auto& observed : observed_) {
    services_.notifications->RemoveNotification(observed.first, observed.second);
  }
  // Holds a raw pointer to the peer list's controller, so it has to go before that controller,
  // which is freed last.
  scan_report_observer_.reset();
  internet_account_.reset();
  main_window_controller_.reset();
  info_sheet_.reset();
  // ExitApp leaves both of these null, so after a normal exit the handler is not removed a second
  // time. This branch serves an object destroyed without ExitApp.
  if (player_ && linux_send_) {
    player_->GetCommandManager()->RemoveCommandHandler("LinuxSend", linux_send_);
  }
  player_.reset();
  peer_list_controller_.reset();
}

// The order matters throughout: flags are settled before anything reads them, the peer list exists
// before the observers that use it, and the observers are registered before the core can report a
// login.
void AppDelegate::Launch() {
  MainWindowView& main_window = *services_.main_window;
  main_window.HideWindow();
  lan_domain_handle_ = nullptr;
  current_ratio_ = 0;
  main_window.CentreWithoutCloseAndZoom();
  FillDevicePopUps();
  // Must precede the next two calls: it resets auto_save_ and the flags, and would wipe what they
  // read from the files.
  SetLaunchFlags();
  ReadStoredAutoSave();
  ReadFeatureSet();
  // Comes after ReadFeatureSet, which may have changed isAllowExtendMode; earlier, the modes would
  // get the launch value, false.
  display_modes_->SetAllowed(flags_.isAllowExtendMode, flags_.isAllowAutoAdjust);
  display_modes_->ShowAutoAdjust();  // the menu says the launch state before it first opens
  main_window.SetLogo("Company_Logo.png");
  main_window.SetTitle(kAppTitle);
  LaunchPeerList();
  ObserveCoreNotifications();
  // LogIntoLan and RegisterLinuxSend below dereference player_ without a check, so the core is
  // made before them.
  player_ = services_.make_player();
  LogIntoLan();
  if (flags_.isAllowExtendMode) display_modes_->MakeConnectionToVDD();
  PostValue("QV_Feature_Video_FPS", UiValue::Int32(0));
  RegisterLinuxSend();
  HideForbiddenMenuItems();
  display_modes_->CheckMonitors();
  main_window.InstallEscapeMonitor([this] {
    LOG(LS_INFO) << "ESC pressed";
    display_modes_->EscZoomIn();
  });
}

void AppDelegate::LaunchPeerList() {
  PeerListWindowController::Services peers;
  peers.view = services_.peer_list;
  peers.edit_sheet = services_.peer_edit_sheet;
  // The list's actions come back to this object, which forwards them to the main window's
  // controller. That controller is made only after ShowList, one reason the forwarding methods
  // check for null.
  peers.actions = this;
  peers.timer = services_.interface_timer;
  peer_list_controller_ = std::make_unique<PeerListWindowController>(peers);
  peer_list_controller_->ShowList();
  MakeMainWindowController();
}

void AppDelegate::ShowPeerProperties(const PeerRow& row, std::function<void()> closed) {
  if (!info_sheet_) info_sheet_ = std::make_unique<PeerPropertyEditController>(services_.peer_info_sheet);
  // The sheet goes with this controller; a sheet closed after the exit
  // reaches nothing of the core.
  info_sheet_->edit(&row, [this, closed](const std::optional<PeerRow>&) {
    if (!exited_) closed();
  });
}

// Each pop-up from its own device list: a computer without a camera still
// chooses its microphone.
void AppDelegate::FillDevicePopUps() {
  FillVideoPopUp();
  FillAudioPopUp();
}

void AppDelegate::FillVideoPopUp() {
  std::vector<qvplatform::CameraDeviceInfo> cameras = services_.cameras->Devices();
  if (cameras.empty()) return;  // the pop-up stays as it is
  // The first camera listed counts as the default. With "Cam A" and "Cam B" the pop-up gets
  // "Default (Cam A)", "Cam A", "Cam B", and the first title is selected.
  default_video_name_ = cameras.front().name;
  std::vector<std::string> video_titles = {DefaultTitle(default_video_name_)};
  for (const auto& camera : cameras) video_titles.push_back(camera.name);
  services_.main_window->FillVideoDevices(video_titles, video_titles.front());
}

void AppDelegate::FillAudioPopUp() {
  if (!services_.sound) return;  // no sound server: the pop-up stays empty
  const std::string default_input =
      services_.sound->DefaultDeviceId(qvplatform::AudioDirection::Input);
  std::vector<std::string> audio_names;
  for (const auto& device : services_.sound->Devices()) {
    // The device set lists outputs too; only inputs can serve as a microphone.
    if (device.direction != qvplatform::AudioDirection::Input) continue;
    audio_names.push_back(device.name);
    if (device.id == default_input) default_audio_name_ = device.name;
  }
  // Reached with an empty name when no input has the default id: the first input stands in. With
  // no inputs at all the name stays empty, no default title is added, and the pop-up gets an empty
  // list with an empty selection.
  if (default_audio_name_.empty() && !audio_names.empty()) default_audio_name_ = audio_names.front();
  std::vector<std::string> audio_titles;
  if (!default_audio_name_.empty()) audio_titles.push_back(DefaultTitle(default_audio_name_));
  audio_titles.insert(audio_titles.end(), audio_names.begin(), audio_names.end());
  services_.main_window->FillAudioDevices(audio_titles,
                                          audio_titles.empty() ? "" : audio_titles.front());
}

void AppDelegate::SetLaunchFlags() {
  flags_ = Flags();
  auto_save_ = false;
  auto_ratio_ = true;
}

// Reads the file, deciphers it, then parses it. A failure at any stage keeps the launch flags, but
// only a parse failure is shown to the user; the earlier ones are just logged. The launch goes on
// in each case.
void AppDelegate::ReadFeatureSet() {
  // A build without a key has no feature-set file.
  if (services_.feature_set_key.empty() || services_.data_folder.empty()) return;
  const std::string path = services_.data_folder + "/" + kFeatureSetFile;
  LOG(LS_INFO) << "path " << path;
  std::string reason;
  const std::optional<FunConfigReader> found =
      FunConfigReader::Unarchive(path, services_.feature_set_key, &reason);
  if (!found) {
    LOG(LS_INFO) << "ReadFeatureSet: " << reason << "; the launch values stay";
    return;
  }
  FunConfigReader reader = *found;
  if (!reader.XMLContent()) {
    LOG(LS_WARNING) << "ReadFeatureSet: the content does not decipher; the launch values stay";
    return;
  }
  // Mirror-extend, Auto Save and auto-adjust permission are not taken from the file, so those
  // three flags keep their launch value, true.
  if (reader.ParseConfig()) {
    flags_.isAllowExtendMode = reader.bExtendMode();
    flags_.isAllowZoomIn = reader.bZoomIn();
    flags_.isDefaultWebPage = reader.bDefaultWebPage();
    flags_.isAllowSetResolution = reader.bResolution();
    flags_.isWebPageSetup = reader.bWebPage();
    display_modes_->SetAutoAdjust(reader.bAutoAdj());
  } else {
    services_.main_window->PresentError(kOpenConfigErrorDomain, kXmlFormatErrorCode,
                                        kXmlFormatErrorText);
  }
  // Posted after a parse that succeeded or failed, so the core gets whichever auto-adjust state
  // now holds. The early returns above post nothing.
  PostValue(DisplayModeController::kAutoAdjustOption,
            UiValue::Bool(display_modes_->IsAutoAdjust()));
}

void AppDelegate::ObserveCoreNotifications() {
  // Registers an observer and keeps its name and handle in observed_; one registered without this
  // helper would not be removed by the destructor.
  auto observe = [this](const char* name, NotificationReceiverApple::Observer observer) {
    observed_.emplace_back(name, services_.notifications->AddNotification(name, std::move(observer)));
  };
  observe(kLanStatusNotification, [this](const UiDictionary& d) { OnDomainStatusChanged(d); });
  // Removed before the controller goes (see the destructor).
  observe(kJingleStatusNotification, [this](const UiDictionary& d) {
    if (internet_account_) internet_account_->OnJingleDomainStatusChanged(d);
  });
  // Removed before the controller goes (see the destructor).
  observe(kCheckPointsNotification, [this](const UiDictionary& d) {
    if (main_window_controller_) main_window_controller_->OnQVSCheckPoint(d);
  });
  observe(BM_SignalReceiver::kScanStatusNotification, [this](const UiDictionary& d) { OnScanStatus(d); });
  scan_report_observer_ = std::make_unique<BelongingsScanReportObserver>(
      services_.notifications, services_.interface_thread, peer_list_controller_.get());
}

// The name comes from the settings file and the password from the credential store. Both must be
// non-empty for has_account_; an empty stored password counts as missing.
void AppDelegate::LogIntoLan() {
  const std::string user =
      services_.settings->IsReadable() ? services_.settings->GetText(kLanAccountNameKey) : "";
  std::string password;
  const bool has_password =
      services_.credentials->Lookup(kLanAccountPasswordKey, &password) && !password.empty();
  has_account_ = !user.empty() && has_password;
  // Without an account nothing scans, and the list says why.
  if (!has_account_) peer_list_controller_->EndScanFailCheck();
  // Must be tested before the missing-account case: an unreadable file leaves the user name empty,
  // and the notice would otherwise wrongly tell the user that no name is set.
  if (!services_.settings->IsReadable()) {
    // The account may well be in the file: the user is told what happened
    // to it, once.
    const std::string notice = kUnreadableSettingsNotice + services_.settings->Location();
    LOG(LS_WARNING) << notice;
    services_.peer_list->ShowNotice(notice);
    return;
  }
  if (!has_account_) {
    // Receivers ignore scans without their account: logging in is pointless.
    const char* notice = MissingAccountNotice(!user.empty(), has_password);
    LOG(LS_WARNING) << "No LAN account: " << notice;
    services_.peer_list->ShowNotice(notice);
    return;
  }
  // The installation's account is also the one this host accepts.
  PostValue("QV_Desktop_UserName", UiValue::String(user));
  PostValue("QV_Desktop_Password", UiValue::String(password));
  // The outcome does not come back here; it arrives as the named notification, which
  // OnDomainStatusChanged handles and which starts the scan.
  player_->LoginDomain(kLanDomain, user, password, kLanStatusNotification);
}

// The handle is kept because removal needs it together with the name. ExitApp removes the handler,
// or the destructor if ExitApp never ran.
void AppDelegate::RegisterLinuxSend() {
  // Accepts every call and answers with no results.
  linux_send_ = player_->GetCommandManager()->AddCommandHandler(
      "LinuxSend", [](const UiDictionary&, UiDictionary*) {});
}

// Only hides items and never shows one again, so it has to run once the flags are final. With the
// launch values alone, the extend-mode and web-setup items disappear.
void AppDelegate::HideForbiddenMenuItems() {
  MainWindowView& w = *services_.main_window;
  if (!flags_.isAllowExtendMode) w.SetMenuItemVisible(MenuItem::kExtendMode, false);
  if (!flags_.isAllowMirrorExtend) w.SetMenuItemVisible(MenuItem::kMirrorExtend, false);
  if (!flags_.isAllowAutoAdjust) w.SetMenuItemVisible(MenuItem::kAutoAdjust, false);
  if (!flags_.isAllowAutoSave) w.SetMenuItemVisible(MenuItem::kAutoSave, false);
  if (!flags_.isWebPageSetup) w.SetMenuItemVisible(MenuItem::kWebSetup, false);
}

// Options reach the core as notifications: the name is the option and the dictionary holds the
// single entry "VALUE".
void AppDelegate::PostValue(const std::string& name, const UiValue& value) {
  services_.notifications->PostNotification(name, {{"VALUE", value}});
}

// Copies the status and handle out of the dictionary before posting, so the posted work does not
// depend on the caller's data. A report without "STATE" is dropped; one without "DOMAINHANDLE"
// goes on with a null handle.
void AppDelegate::OnDomainStatusChanged(const UiDictionary& data) {
  auto state = data.find("STATE");
  if (state == data.end()) return;
  void* handle = nullptr;
  auto found = data.find("DOMAINHANDLE");
  if (found != data.end()) handle = found->second.info_data();
  const int64_t status = state->second.AsInt64();
  std::weak_ptr<bool> alive = alive_;
  // Runs on the execution thread: the scan's start and stop happen on the
  // interface thread, which the execution thread never waits for.
  services_.interface_thread->Post([this, alive, status, handle] {
    // The alive flag comes first, since player_ may be read only while this object lives. The
    // second test catches the time after ExitApp, when the object still exists but the core is
    // gone.
    if (alive.expired() || !*alive.lock() || !player_) return;
    BelongingsManagerApple* manager = player_->GetBelongingsManager();
    if (status == kLanLoggedIn) {
      // The scan waits for the login because receivers ignore scans made without their account.
      if (manager) manager->StartScanBelongings();
      lan_domain_handle_ = handle;
    } else if (status == kLanDisconnected) {
      if (manager) manager->StopScanBelongings();
      lan_domain_handle_ = nullptr;
    }
  });
}

void AppDelegate::OnScanStatus(const UiDictionary& data) {
  // Every peer report comes this way too, on the scanner's thread.
  auto status = data.find("Status");
  // Filtered on the calling thread, so the frequent peer reports do not each queue work on the
  // interface thread.
  if (status == data.end() || status->second.AsInt64() != QVPeerTracer::kScanPortTaken) return;
  std::weak_ptr<bool> alive = alive_;
  services_.interface_thread->Post([this, alive] {
    if (!alive.expired() && *alive.lock()) AlertScanPortTaken();
  });
}

void AppDelegate::AlertScanPortTaken() {
  LOG(LS_WARNING) << "LAN scan: " << kScanPortTakenText;
  // The cause is already known, so the list's own scan-fail check is ended and the alert is raised
  // directly.
  peer_list_controller_->EndScanFailCheck();
  services_.peer_list->ShowAlert(PeerListWindowController::kScanFailMessage, kScanPortTakenText);
}

// Auto Save's state is the file's from the launch on: an exit before the
// login loaded the stored settings keeps them as they are.
void AppDelegate::ReadStoredAutoSave() {
  SettingsStore& s = *services_.settings;
  // With no stored key, or an unreadable file, the launch value (off) stands.
  if (!s.IsReadable() || !s.Contains(kAutoSave)) return;
  auto_save_ = s.GetBool(kAutoSave, false);
  // True only when the file has Auto Save on. CheckAutoSave clears it; until then
  // StoreSettingsOnExit must not overwrite the stored values with launch values.
  stored_settings_unloaded_ = auto_save_;
  ShowAutoSave();
}

// Handed to the main window's controller as a callback, so it may be called repeatedly. The guard
// is set before anything is read, which means a failed read is not tried again in this run.
void AppDelegate::CheckAutoSave() {
  if (settings_loaded_) return;
  settings_loaded_ = true;
  stored_settings_unloaded_ = false;
  SettingsStore& s = *services_.settings;
  if (!s.IsReadable()) {
    LOG(LS_WARNING) << "The stored settings cannot be read; the launch values stay";
    return;
  }
  // A file without the key gets the current state written at once; there are no stored settings to
  // load in that case.
  if (!s.Contains(kAutoSave)) {
    s.SetBool(kAutoSave, auto_save_);
    if (!s.Sync()) LOG(LS_WARNING) << "The settings cannot be written";
    return;
  }
  auto_save_ = s.GetBool(kAutoSave, false);
  ShowAutoSave();
  if (!auto_save_) return;
  // Each read falls back to the value in force, so a key absent from the file changes nothing.
  const bool auto_adjust = s.GetBool(kAutoAdj, display_modes_->IsAutoAdjust());
  const bool extend = s.GetBool(kExtendMode, display_modes_->IsExtend());
  const bool mirror_main = s.GetBool(kMirrorMain, display_modes_->IsMirrorMain());
  auto_ratio_ = s.GetBool(kAutoRatio, auto_ratio_);
  // Zero from Stored means there is no ratio to take over, and current_ratio_ keeps its value.
  if (const int ratio = aspect_ratio::Stored(s, kAspectRatio)) current_ratio_ = ratio;
  // The three modes are handed over together, after all of them have been read, so no fallback
  // above sees a half-applied state.
  display_modes_->ApplyStored(auto_adjust, extend, mirror_main);
}

// The type given to each value here also decides how it is stored: StoreCurrentSettings writes
// Bool entries with SetBool and the rest with SetInt. A new setting needs its key in kSettingKeys
// as well.
UiDictionary AppDelegate::GetCurrentSetting() const {
  return {{kAutoAdj, UiValue::Bool(display_modes_->IsAutoAdjust())},
          {kExtendMode, UiValue::Bool(display_modes_->IsExtend())},
          {kMirrorMain, UiValue::Bool(display_modes_->IsMirrorMain())},
          {kAutoRatio, UiValue::Bool(auto_ratio_)},
          {kAspectRatio, UiValue::Int32(current_ratio_)}};
}

void AppDelegate::StoreCurrentSettings() {
  SettingsStore& s = *services_.settings;
  for (const auto& entry : GetCurrentSetting()) {
    if (entry.second.type_code() == UiValue::kBool) {
      s.SetBool(entry.first, entry.second.AsBool());
    } else {
      // The narrowing loses nothing: the one number in the dictionary comes from current_ratio_,
      // an int.
      s.SetInt(entry.first, static_cast<int>(entry.second.AsInt64()));
    }
  }
}

// With Auto Save off the five settings are removed; with it on and the settings loaded, the
// current ones are written; with it on but not loaded, the file's stay. For example, a stored
// MirrorMain of true survives an exit before login even though this run never applied it.
void AppDelegate::StoreSettingsOnExit() {
  SettingsStore& s = *services_.settings;
  // A file that could not be read stays as the user left it (they were
  // told at launch).
  if (!s.IsReadable()) return;
  const bool save = GetAutoSave();
  if (!save) {
    for (const char* key : kSettingKeys) {
      if (s.Contains(key)) s.Remove(key);
    }
  } else if (!stored_settings_unloaded_) {
    StoreCurrentSettings();
  }
  // Otherwise this run never loaded the stored settings: they stay as the
  // file has them, not replaced by the launch values.
  s.SetBool(kAutoSave, save);
  if (!s.Sync()) LOG(LS_WARNING) << "The settings cannot be written";
}

// The settings are saved first, from the state before anything is stopped. The core is freed next
// and the display modes shut down after it, with the event loop ended last.
void AppDelegate::ExitApp() {
  if (exited_) return;
  // Set before any work, so a nested call returns at once and a properties sheet that closes
  // during the exit does not run its callback.
  exited_ = true;
  StoreSettingsOnExit();
  if (player_) {
    // The session's end restores the display mode and the default sound
    // devices; then the host service stops. Freeing the core lets both
    // happen first (a play under way is cut short) and ends its threads.
    // Nothing here waits in an event loop: no click or signal can come in
    // between.
    player_->StopMedia(nullptr);
    player_->StopService();
    // Has to happen while the core lives, since the command manager is reached through it.
    // Clearing the handle keeps the destructor from removing it again.
    if (linux_send_) player_->GetCommandManager()->RemoveCommandHandler("LinuxSend", linux_send_);
    linux_send_ = nullptr;
    // From here on, domain status work still queued on the interface thread finds player_ null and
    // returns.
    player_.reset();
  }
  // With nothing captured any more, the virtual monitor can go.
  display_modes_->Shutdown();
  LOG(LS_INFO) << "ExitApp: done";
  if (services_.end_event_loop) services_.end_event_loop();
}

// Changes only the state in memory and the menu; the file learns of it in StoreSettingsOnExit. The
// same holds for AutoSaveOn and AutoSaveOff, which set a fixed state instead of flipping it.
void AppDelegate::SwitchAutoSave() {
  auto_save_ = !auto_save_;
  ShowAutoSave();
}

void AppDelegate::AutoSaveOn() {
  auto_save_ = true;
  ShowAutoSave();
}

void AppDelegate::AutoSaveOff() {
  auto_save_ = false;
  ShowAutoSave();
}

void AppDelegate::ShowAutoSave() {
  // The switch and the pair of items say the same, however it was chosen.
  MainWindowView& w = *services_.main_window;
  w.SetMenuItemTitle(MenuItem::kAutoSave, auto_save_ ? "Auto Save ON" : "Auto Save OFF");
  w.MarkMenuItem(MenuItem::kAutoSave, auto_save_);
  w.MarkMenuItem(MenuItem::kAutoSaveOn, auto_save_);
  w.MarkMenuItem(MenuItem::kAutoSaveOff, !auto_save_);
}

// Index 0 carries a title such as "Default (Cam A)", so the plain name saved by FillVideoPopUp is
// posted in its place. Other entries are titled with the device name itself.
void AppDelegate::VideoSourceSelectionChanged(int index, const std::string& title) {
  const std::string name = index == 0 ? default_video_name_ : title;
  PostValue("QV_Cam_Config_Video_Source", UiValue::String(name));
}

// Works as for video, with the default name chosen by FillAudioPopUp.
void AppDelegate::AudioSourceSelectionChanged(int index, const std::string& title) {
  const std::string name = index == 0 ? default_audio_name_ : title;
  PostValue("QV_Cam_Config_Audio_Source", UiValue::String(name));
}

// This and the forwarding methods below do nothing while the controller is absent, which is the
// case until LaunchPeerList has finished.
void AppDelegate::CurrentRecord(const PeerRecordRef& record) {
  if (main_window_controller_) main_window_controller_->CurrentRecord(record);
}

void AppDelegate::CurrentRecordItem(const PeerRow& row) {
  if (main_window_controller_) main_window_controller_->CurrentRecordItem(row);
}

void AppDelegate::GetResolution(const PeerRecordRef& record) {
  if (main_window_controller_) main_window_controller_->GetResolution(record);
}

void AppDelegate::CheckLoginCode(const PeerRecordRef& record) {
  if (main_window_controller_) main_window_controller_->CheckLoginCode(record);
}

void AppDelegate::PlayPeerMedia(const PeerRecordRef& record) {
  if (main_window_controller_) main_window_controller_->PlayPeerMedia(record);
}

void AppDelegate::StopPeerMedia() {
  if (main_window_controller_) main_window_controller_->StopPeerMedia();
}

void AppDelegate::SuspendPeerMedia() {
  if (main_window_controller_) main_window_controller_->SuspendPeerMedia();
}

void AppDelegate::ResumePeerMedia() {
  if (main_window_controller_) main_window_controller_->ResumePeerMedia();
}
