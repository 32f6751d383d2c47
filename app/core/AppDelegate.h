#ifndef APP_CORE_APPDELEGATE_H_
#define APP_CORE_APPDELEGATE_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/bridges/CommandManagerApple.h"
#include "app/bridges/NotificationTranslatorApple.h"
#include "app/bridges/UiValue.h"
#include "app/core/DisplayModeController.h"
#include "app/core/PeerListActions.h"
#include "app/core/PlayerFace.h"

namespace qvplatform {
class AudioDeviceSet;
class CameraSystem;
class DisplayServices;
class VirtualDisplayDriver;
}  // namespace qvplatform

class BelongingsScanReportObserver;
class CredentialStore;
class DisplayModes;
class InterfaceThread;
class InterfaceTimer;
class InternetAccountController;
class InternetAccountView;
class MainWindowController;
class MainWindowView;
class PeerListActions;
class PeerListView;
class PeerListWindowController;
class PeerPropertyEditController;
class PeerPropertyEditView;
class ScreenList;
class SettingsStore;

// The application controller: the launch sequence that builds the core and
// opens the peer list, the camera and microphone choice, the stored
// settings, and the exit that stops playback and lets the core restore what
// it changed.
//
// Threads: everything runs on the interface thread except the observers of
// core notifications, which move their work there through InterfaceThread
// (never waiting), and the "LinuxSend" handler, which touches no state.
// The peer list's actions on the chosen receiver go to the main window's
// controller.
class AppDelegate : public PeerListActions {
 public:
  struct Services {
    MainWindowView* main_window = nullptr;
    PeerListView* peer_list = nullptr;
    PeerPropertyEditView* peer_edit_sheet = nullptr;  // the peer list's add sheet
    InterfaceTimer* interface_timer = nullptr;
    SettingsStore* settings = nullptr;
    CredentialStore* credentials = nullptr;
    InterfaceThread* interface_thread = nullptr;
    NotificationTranslatorApple* notifications = nullptr;
    qvplatform::CameraSystem* cameras = nullptr;
    qvplatform::AudioDeviceSet* sound = nullptr;  // null without a sound server
    std::function<std::unique_ptr<PlayerFace>()> make_player;
    // Ends the interface's event loop once ExitApp has run (status 0).
    std::function<void()> end_event_loop;
    // The display modes'; see DisplayModeController::Services.
    qvplatform::VirtualDisplayDriver* display_driver = nullptr;
    qvplatform::DisplayServices* displays = nullptr;
    ScreenList* screens = nullptr;
    std::function<void(const ScreenFrame&)> open_area_selection;
    // The main window's sheet that shows the chosen receiver.
    PeerPropertyEditView* peer_info_sheet = nullptr;
    std::string loopback_device_name = "Soundflower (2ch)";
    // The main window's controller works with this application's own peer
    // list and display modes unless others are given (tests give fakes).
    PeerListControl* peer_list_control = nullptr;
    DisplayModes* display_modes = nullptr;
    // The main window's internet account panel, and the user's Documents
    // folder for its account file; without a panel there is no account.
    InternetAccountView* internet_account_view = nullptr;
    std::string documents_folder;
    // The installed data folder, which holds the feature-set file, and the
    // key that file is read with; with an empty key no file is read.
    std::string data_folder;
    std::string feature_set_key;
  };

  static constexpr const char* kAppTitle = "Pravelin";
  static constexpr const char* kLanDomain = "LiveDomain_Lan";
  static constexpr const char* kLanStatusNotification = "QV_Notification_LanDomain_Status_Changed";
  static constexpr const char* kJingleStatusNotification =
      "QV_Notification_JingleDomain_Status_Changed";
  static constexpr const char* kCheckPointsNotification = "Notification_CheckPoints";
  static constexpr const char* kFeatureSetFile = "FeatureSet.dat";
  static constexpr const char* kLanAccountNameKey = "LanAccountName";
  static constexpr const char* kLanAccountPasswordKey = "LanAccountPassword";
  // What the peer list says when the LAN account's name, its password, or
  // both are missing.
  static constexpr const char* kMissingAccountNotice =
      "No LAN account is set: put LanAccountName into ~/.config/qvsender/qvsender.ini and store "
      "the password with: secret-tool store --label='qvsender LAN account' application qvsender "
      "key LanAccountPassword";
  static constexpr const char* kMissingAccountNameNotice =
      "The LAN account has no name: put LanAccountName into ~/.config/qvsender/qvsender.ini";
  static constexpr const char* kMissingAccountPasswordNotice =
      "The keyring holds no password for the LAN account: store it with: secret-tool store "
      "--label='qvsender LAN account' application qvsender key LanAccountPassword";
  // The "Device scan fail" alert's text when the scan cannot run.
  static constexpr const char* kScanPortTakenText =
      "UDP port 6619, where the receivers answer the scan, is taken by another program, "
      "perhaps another Pravelin. Close that program and start Pravelin again.";
  // Followed by the file's path.
  static constexpr const char* kUnreadableSettingsNotice =
      "The settings file could not be read, so no LAN account is set; it is left as it is "
      "for you to mend: ";

  explicit AppDelegate(const Services& services);
  // Unregisters its observers and its command handler, then frees the core
  // and the peer list.
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  void Launch();

  // Loads the stored settings, once per run (Auto Save's own state is read
  // at launch).
  void CheckAutoSave();
  // Stores or removes the settings, stops playback and the host service,
  // and frees the core, which restores what it changed; returns once it
  // has (bounded: the core cuts its waits short). Later calls do nothing,
  // and a stop or play still under way reports nothing afterwards. The
  // caller then ends the event loop with status 0.
  void ExitApp() override;

  // The peer list's actions, forwarded to the main window's controller.
  void CurrentRecord(const PeerRecordRef& record) override;
  void CurrentRecordItem(const PeerRow& row) override;
  void GetResolution(const PeerRecordRef& record) override;
  void CheckLoginCode(const PeerRecordRef& record) override;
  void PlayPeerMedia(const PeerRecordRef& record) override;
  void StopPeerMedia() override;
  void SuspendPeerMedia() override;
  void ResumePeerMedia() override;
  // Null unless the peer list control and the display modes were given.
  MainWindowController* main_window_controller() { return main_window_controller_.get(); }

  void SwitchAutoSave();
  void AutoSaveOn();
  void AutoSaveOff();
  bool GetAutoSave() const { return auto_save_; }
  bool GetMirrorMain() const { return display_modes_->GetMirrorMain(); }
  // "AutoAdj", "ExtendMode", "MirrorMain", "AutoRatio", "AspectRatio".
  UiDictionary GetCurrentSetting() const;

  // The pop-ups' choices: index 0 is the default entry.
  void VideoSourceSelectionChanged(int index, const std::string& title);
  void AudioSourceSelectionChanged(int index, const std::string& title);

  // The flags, for the views and tests.
  struct Flags {
    bool isAllowZoomIn = false;
    bool isAllowExtendMode = false;
    bool isDefaultWebPage = true;
    bool isAllowMirrorExtend = true;
    bool isAllowAutoSave = true;
    bool isAllowAutoAdjust = true;
    bool isAllowSetResolution = false;
    bool isWebPageSetup = false;
    bool isPlayed = false;
    bool isPaused = false;
    bool m_bCalStat = false;
  };
  const Flags& flags() const { return flags_; }
  bool extend() const { return display_modes_->IsExtend(); }
  bool auto_adjust() const { return display_modes_->IsAutoAdjust(); }
  bool auto_ratio() const { return auto_ratio_; }
  int current_ratio() const { return current_ratio_; }
  bool HasAccount() const { return has_account_; }
  PlayerFace* player() { return player_.get(); }
  // Made by Launch.
  PeerListWindowController* peer_list_controller() { return peer_list_controller_.get(); }
  DisplayModeController& display_modes() { return *display_modes_; }
  // Null without an account panel.
  InternetAccountController* internet_account() { return internet_account_.get(); }

 private:
  void LaunchPeerList();
  void FillDevicePopUps();
  void FillVideoPopUp();
  void FillAudioPopUp();
  void SetLaunchFlags();
  void ReadFeatureSet();
  void ObserveCoreNotifications();
  void LogIntoLan();
  void RegisterLinuxSend();
  void HideForbiddenMenuItems();
  void ReadStoredAutoSave();
  void StoreCurrentSettings();
  void StoreSettingsOnExit();
  // The auto-save switch's title and the marks of the three items.
  void ShowAutoSave();
  void OnDomainStatusChanged(const UiDictionary& data);
  // The scan-status reports that say why no receiver can be found.
  void OnScanStatus(const UiDictionary& data);
  void AlertScanPortTaken();
  void PostValue(const std::string& name, const UiValue& value);

  void MakeMainWindowController();
  // `closed` runs when the sheet has closed, unless the exit came first.
  void ShowPeerProperties(const PeerRow& row, std::function<void()> closed);

  Services services_;
  std::unique_ptr<PeerListWindowController> peer_list_controller_;
  std::unique_ptr<BelongingsScanReportObserver> scan_report_observer_;
  std::unique_ptr<PlayerFace> player_;
  std::unique_ptr<MainWindowController> main_window_controller_;
  std::unique_ptr<PeerPropertyEditController> info_sheet_;  // made on first use
  std::unique_ptr<InternetAccountController> internet_account_;
  std::vector<std::pair<std::string, NotificationTranslatorApple::Handle>> observed_;
  CommandManagerApple::Handle linux_send_ = nullptr;

  Flags flags_;
  std::unique_ptr<DisplayModeController> display_modes_;
  bool auto_save_ = false;
  bool auto_ratio_ = true;
  int current_ratio_ = 0;
  bool settings_loaded_ = false;
  // The file keeps settings with Auto Save on that this run has not loaded.
  bool stored_settings_unloaded_ = false;
  bool exited_ = false;
  bool has_account_ = false;
  void* lan_domain_handle_ = nullptr;
  std::string default_video_name_;
  std::string default_audio_name_;
  // Work posted to the interface thread runs only while this lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

#endif  // APP_CORE_APPDELEGATE_H_
