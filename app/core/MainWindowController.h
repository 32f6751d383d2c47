#ifndef APP_CORE_MAINWINDOWCONTROLLER_H_
#define APP_CORE_MAINWINDOWCONTROLLER_H_

#include <functional>
#include <memory>
#include <string>

#include "app/bridges/UiValue.h"
#include "app/core/AppDelegate.h"
#include "app/core/MainWindowView.h"
#include "app/core/PeerListActions.h"

class BelongingsRecord;
class DisplayModes;
class InterfaceThread;
class NotificationTranslatorApple;
class PlayerFace;

// The main window's controller: play, pause, resume and stop, the receiver
// commands (resolution, aspect ratio, login code, statistics) and what
// their replies mark, the receiver's web pages, and the way back to the
// peer list ("Confirm exit", "Lost connect").
//
// Threads: everything runs on the interface thread except OnQVSCheckPoint,
// which runs on a player thread. Command replies arrive on a command's own
// thread; what is issued here only logs them there and posts a copy to the
// interface thread (never waiting), where the On...Return handlers run.
// Plays and stops never wait either: the player reports their end on the
// interface thread, and meanwhile the play button and item are off, so a
// play begins only once the last play or stop has ended.
class MainWindowController {
 public:
  struct Services {
    MainWindowView* main_window = nullptr;
    PeerListControl* peer_list = nullptr;
    DisplayModes* display_modes = nullptr;
    InterfaceThread* interface_thread = nullptr;
    NotificationTranslatorApple* notifications = nullptr;
    // Null before the launch and after the exit.
    std::function<PlayerFace*()> player;
    std::function<void()> check_auto_save;
    // Marks the display-mode items of the setup menu.
    std::function<void()> mark_display_modes;
    // Shows a row in the peer editing sheet; `closed` runs when it closes.
    // Without one, the statistics switch at once.
    std::function<void(const PeerRow& row, std::function<void()> closed)> show_peer_properties;
    // The sound server's device whose monitor carries the system sound.
    std::string loopback_device_name = "Soundflower (2ch)";
  };
  // What the application controller keeps with its stored settings; owned
  // by it and outliving this controller.
  struct State {
    AppDelegate::Flags* flags = nullptr;
    bool* auto_ratio = nullptr;
    int* current_ratio = nullptr;  // 0: not known yet
    void* const* lan_domain_handle = nullptr;
  };

  static constexpr int kPlayPort = 6618;
  // The "Login Error" alert's text when the login code never reached the
  // receiver (rather than being refused by it).
  static constexpr const char* kReceiverNotReachedText =
      "The receiver cannot be reached: the login code was not checked.";
  // The "Play Error" alert's text when the receiver could not be reached
  // or stopped answering during the play's set-up.
  static constexpr const char* kPlayUnreachableText =
      "The receiver cannot be reached, or it stopped answering.";
  // The "Play Error" alert's text for a play in extend mode while the
  // virtual monitor is off: there is nothing to send.
  static constexpr const char* kNoVirtualMonitorText =
      "Extend mode shows the receiver the virtual monitor, and it is not on. Choose Extend Mode again, or "
      "mirror a display.";
  // The alert when no browser opened a receiver's page; its text is
  // followed by the page's address.
  static constexpr const char* kPageNotOpenedMessage = "The web page did not open";
  static constexpr const char* kPageNotOpenedText =
      "No web browser could be started. Open this address in a browser: ";
  static constexpr int kLostConnectCheckPoint = 3;

  MainWindowController(const Services& services, const State& state);
  // Work still posted, and replies still to come, then do nothing.
  ~MainWindowController();
  MainWindowController(const MainWindowController&) = delete;
  MainWindowController& operator=(const MainWindowController&) = delete;

  // The peer list's choice.
  void CurrentRecord(const PeerRecordRef& record) { current_record_ = record; }
  void CurrentRecordItem(const PeerRow& row) { edit_item_ = row; }
  const PeerRecordRef& current_record() const { return current_record_; }

  // The play button and the play menu item: plays, pauses or resumes;
  // nothing while a play starts or a stop ends.
  void Play();
  // Stops a session that plays or is starting.
  void Stop();
  void PlayPeerMedia(const PeerRecordRef& record);
  void SuspendPeerMedia();
  void ResumePeerMedia();
  void StopPeerMedia();

  // Receiver commands, on the authorised road.
  void GetResolution(const PeerRecordRef& record);
  void GetInitRatio(const PeerRecordRef& record);
  void GetOutputType(const PeerRecordRef& record);
  void SetResolution(int index);
  void SetAspectRatio(int index);
  void CheckLoginCode(const PeerRecordRef& record);
  void ShowInfo();

  // The replies, on the interface thread.
  void OnGetResolutionReturn(const UiDictionary& reply);
  void OnCheckLoginCodeReturn(const UiDictionary& reply);
  void OnSetResolutionReturn(const UiDictionary& reply);

  // The receiver's resolution index: marks its item and the aspect ratio.
  void MarkResolution(int64_t index);
  void ShowHDMI();
  void ShowVGA();

  // The aspect-ratio items.
  void SetAutoRatio();
  void SetPanScan();
  void SetLetterBox();
  void Set16_10();
  void Set16_9();
  // The resolution items: SetResolution with the item's index.
  void SelectResolution(MenuItem item);
  // 1 to 15 for the resolution items, else 0.
  static int ResolutionIndexOf(MenuItem item);
  // False for an index outside 1 to 15.
  static bool ResolutionItemOf(int index, MenuItem* item);
  static std::string PlayErrorText(int result);

  void SetupMenu();
  void WebConfig();
  void WebRemote();
  void BackToSelectServer();
  // "Notification_CheckPoints"; on a player thread.
  void OnQVSCheckPoint(const UiDictionary& data);
  // A sheet's end: code 1 is the default button.
  void AlertEnded(int code);

 private:
  // Where a play or a stop stands: only kIdle and kPlaying take a new play.
  enum class Session { kIdle, kStarting, kPlaying, kStopping };

  // Logs and gives true while a play starts or a stop ends.
  bool RefusedWhileBusy() const;
  void StartPlay(const PeerRecordRef& record, bool ratio_after_play);
  void ProcessPlayOnMainThread(const PeerRecordRef& record);
  void OnPlayDone(int result);
  void ProcessStopOnMainThread();
  void OnStopped();
  void ShowPlaying();
  void ShowNotPlaying();
  void ApplyAspectRatioAfterPlay();
  void ChooseAspectRatio(int index);
  void AlertLoginError();
  void AlertReceiverNotReached();
  // Gives a record without a domain the LAN domain, and one without a port
  // the reception port.
  void ReachOnLanUnlessKnown(BelongingsRecord& peer) const;
  void ShowMainWindowAfterLogin();
  void OpenReceiverPage(const std::string& path);
  bool IssueToRecord(BelongingsRecordApple* record, const std::string& name,
                     const UiDictionary& arguments,
                     void (MainWindowController::*on_return)(const UiDictionary&));
  // Runs `work` on the interface thread while this controller lives.
  void PostToInterface(std::function<void()> work);
  void PostValue(const std::string& name, const UiValue& value);
  PlayerFace* player() const { return services_.player ? services_.player() : nullptr; }
  AppDelegate::Flags& flags() { return *state_.flags; }

  Services services_;
  State state_;
  PeerRecordRef current_record_;
  PeerRow edit_item_;
  int suited_ratio_ = 0;  // SetRatio: what suits the receiver's resolution
  Session session_ = Session::kIdle;
  // The play button asked for the play under way: its aspect ratio goes
  // out once the play has begun.
  bool ratio_after_play_ = false;
  // Posted work and replies hold this weakly: once it is gone they do
  // nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

#endif  // APP_CORE_MAINWINDOWCONTROLLER_H_
