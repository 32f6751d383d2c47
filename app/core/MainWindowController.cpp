/*
 * Turns clicks, menu choices and the peer list's choice into plays, stops and receiver commands,
 * and shows their outcome in the window. Plays and stops move one session state from idle through
 * starting and playing to stopping; the flags kept with the stored settings tell playing from
 * paused. Receiver commands go through one issuing routine, whose replies come back by the
 * interface thread's queue to a handler given with each command. The current aspect ratio ties the
 * two halves together: a resolution reply can fill it in, a menu choice replaces it, and a play
 * sends it out. Callbacks that outlive a call test a shared life flag before they touch the
 * controller.
 */
#include "app/core/MainWindowController.h"

#include <arpa/inet.h>

#include <limits>

#include "app/bridges/BelongingsManagerApple.h"
#include "app/bridges/BelongingsRecordApple.h"
#include "app/bridges/NotificationTranslatorApple.h"
#include "app/core/AspectRatio.h"
#include "app/core/DisplayModes.h"
#include "app/core/InterfaceThread.h"
#include "app/core/PlayerFace.h"
#include "QVPlayer/CommandManager.h"
#include "base/LogMessage.h"

namespace {

// The key whose presence marks a reply as a failure, whatever else the reply holds.
const char kErrorCode[] = "ErrorCode";
// Posted both when a new resolution is sent out and when the receiver reports its own, so
// listeners need only this one name.
const char kReceiverResolution[] = "QV_Desktop_RTD1185_Res";
const char kPlayImage[] = "MAC_PLAY.png";
const char kPauseImage[] = "MAC_STOP-X.png";

// The fifteen resolution items in the order of their indexes 1 to 15.
const MenuItem kResolutionItems[] = {
    MenuItem::kNTSC,       MenuItem::kPAL,         MenuItem::k480P,        MenuItem::k576P,
    MenuItem::k720P_50HZ,  MenuItem::k720P_60HZ,   MenuItem::k1080I_50HZ,  MenuItem::k1080I_60HZ,
    MenuItem::k1080P_50HZ, MenuItem::k1080P_60HZ,  MenuItem::k800X600,     MenuItem::k1024X768,
    MenuItem::k1280X800,   MenuItem::k1280X1024,   MenuItem::k1366X768,
};
// Used only to clear the marks, so unlike the resolution table its order carries no meaning.
const MenuItem kAspectItems[] = {MenuItem::kAutoRatio, MenuItem::kPanScan, MenuItem::kLetterBox,
                                 MenuItem::k16_10, MenuItem::k16_9};

// Text for the log only. Unsigned types are read as unsigned, since a 64-bit value above the
// signed maximum would otherwise print as negative. Floating values take the fixed form of
// std::to_string, so 1.5 becomes "1.500000". Kinds that are neither text nor number print as
// "(null)".
std::string ValueText(const UiValue& value) {
  switch (value.kind()) {
    case UiValue::Kind::kString:
      return value.text();
    case UiValue::Kind::kNumber:
      if (value.type_code() == UiValue::kFloat || value.type_code() == UiValue::kDouble) {
        return std::to_string(value.AsDouble());
      }
      if (value.type_code() == UiValue::kUInt32 || value.type_code() == UiValue::kUInt64) {
        return std::to_string(value.AsUInt64());
      }
      return std::to_string(value.AsInt64());
    default:
      return "(null)";
  }
}

void LogReply(const UiDictionary& reply) {
  for (const auto& entry : reply) {
    LOG(LS_INFO) << "return key:" << entry.first << ", value:" << ValueText(entry.second);
  }
}

// Reply and checkpoint values come from elsewhere and may be of another kind, so the handlers ask
// this before they read an integer.
bool IsNumber(const UiValue& value) { return value.kind() == UiValue::Kind::kNumber; }

bool IsDottedIPv4(const std::string& address) {
  in_addr parsed{};
  return inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

// 16:9 is also the answer for a ratio outside the named ones, so one aspect item can be marked in
// every case.
MenuItem AspectItemOf(int ratio) {
  switch (ratio) {
    case aspect_ratio::k16_10: return MenuItem::k16_10;
    case aspect_ratio::kLetterBox: return MenuItem::kLetterBox;
    case aspect_ratio::kPanScan: return MenuItem::kPanScan;
    default: return MenuItem::k16_9;
  }
}

}  // namespace

MainWindowController::MainWindowController(const Services& services, const State& state)
    : services_(services), state_(state) {}

// Callbacks test the value as well as the pointer: one that has locked the flag keeps it in
// memory, but still reads false from here on.
MainWindowController::~MainWindowController() { *alive_ = false; }

// The life test runs on the interface thread just before the work, not when the work is posted,
// because the controller may go while the work waits in the queue.
void MainWindowController::PostToInterface(std::function<void()> work) {
  std::weak_ptr<bool> alive = alive_;
  services_.interface_thread->Post([alive, work] {
    const std::shared_ptr<bool> living = alive.lock();
    if (living && *living) work();
  });
}

void MainWindowController::PostValue(const std::string& name, const UiValue& value) {
  services_.notifications->PostNotification(name, {{"VALUE", value}});
}

// ---- Play ----

bool MainWindowController::RefusedWhileBusy() const {
  // Idle and playing both pass: a play that runs must still accept the button, which then pauses
  // or resumes it.
  if (session_ != Session::kStarting && session_ != Session::kStopping) return false;
  LOG(LS_INFO) << "Play: the last play or stop has not ended yet";
  return true;
}

void MainWindowController::Play() {
  // Tested before anything else, so that a click during a start or a stop neither posts the sound
  // device nor prepares the extend mode.
  if (RefusedWhileBusy()) return;
  // The system sound is captured from the loopback device's monitor.
  PostValue("QV_VSP_System_Sound_Output", UiValue::String(services_.loopback_device_name));
  // Has to come before StartPlay, which refuses an extend play while the virtual monitor is not
  // on.
  if (services_.display_modes->IsExtend()) services_.display_modes->PrepareExtendForPlay();
  // isPlayed stays true during a pause, so the two flags give three outcomes: not played starts a
  // play, played and paused resumes it, played and not paused suspends it.
  if (flags().isPlayed) {
    if (flags().isPaused) {
      ResumePeerMedia();
    } else {
      SuspendPeerMedia();
    }
    // The session exists already, so the ratio can go out at once; a new play has to wait for
    // OnPlayDone to send it.
    ApplyAspectRatioAfterPlay();
    return;
  }
  StartPlay(current_record_, true);
}

void MainWindowController::ApplyAspectRatioAfterPlay() {
  // Only the receiver's indexes 1 to 4 go out; 0 means not known yet.
  auto is_index = [](int ratio) { return ratio >= 1 && ratio <= 4; };
  // A reference into the shared state, so the assignment below changes the value the application
  // controller keeps.
  int& current = *state_.current_ratio;
  // With the automatic ratio off, the stored choice is sent again unchanged, or nothing is sent
  // while it is still 0.
  if (!*state_.auto_ratio) {
    if (is_index(current)) SetAspectRatio(current);
    return;
  }
  // With the automatic ratio on, only a change is sent. If the stored ratio is 4 and the captured
  // one is 2, then 2 is sent and stored; the next call finds 2 equal to 2 and sends nothing.
  const int captured = services_.display_modes->GetTxAspectRatio();
  if (captured == current || !is_index(captured)) return;
  SetAspectRatio(captured);
  current = captured;
}

void MainWindowController::Stop() {
  // isPlayed turns true only once a play has succeeded, so a play still starting is recognised by
  // the session state. When idle or already stopping, neither test holds and nothing happens.
  if (flags().isPlayed || session_ == Session::kStarting) StopPeerMedia();
}

void MainWindowController::PlayPeerMedia(const PeerRecordRef& record) { StartPlay(record, false); }

// Both ways into a play meet here. The refusals come before any change to the record or the
// session, so a refused play leaves both as they were.
void MainWindowController::StartPlay(const PeerRecordRef& record, bool ratio_after_play) {
  // Play has asked this already, but PlayPeerMedia comes here directly.
  if (RefusedWhileBusy()) return;
  if (!record || !player()) {
    LOG(LS_WARNING) << "Play: no receiver is chosen";
    return;
  }
  if (services_.display_modes->IsExtend() && !services_.display_modes->IsVirtualMonitorOn()) {
    LOG(LS_WARNING) << "Play: extend mode, and the virtual monitor is not on";
    services_.main_window->ShowAlert("Play Error", kNoVirtualMonitorText);
    return;
  }
  // A reference to the record's own data: the port and domain set here stay with the receiver for
  // later commands.
  BelongingsRecord& peer = record->GetBelongingsRecord();
  peer.m_bValid = true;
  peer.m_Port = kPlayPort;
  // The port has just been set, so on this path only a missing domain is filled in.
  ReachOnLanUnlessKnown(peer);
  ratio_after_play_ = ratio_after_play;
  ProcessPlayOnMainThread(record);
}

void MainWindowController::ProcessPlayOnMainThread(const PeerRecordRef& record) {
  // The request holds the record, so it lives through the play even if the
  // list drops it.
  session_ = Session::kStarting;
  // Switched on again by OnPlayDone, or by OnStopped when the play is cut short.
  services_.main_window->SetPlayEnabled(false);
  std::weak_ptr<bool> alive = alive_;
  player()->PlayMedia(record, [this, alive](int result) {
    const std::shared_ptr<bool> living = alive.lock();
    if (living && *living) OnPlayDone(result);
  });
}

// Ends the starting state. Success and failure both give the play button back; only success
// changes the labels and sets isPlayed.
void MainWindowController::OnPlayDone(int result) {
  // Stopped while it started: the stop's own report ends it, and the
  // result of a play cut short means nothing to the user.
  if (session_ == Session::kStopping) return;
  services_.main_window->SetPlayEnabled(true);
  if (result != 0) {
    // A play asked for while one played leaves that one as it was.
    session_ = flags().isPlayed ? Session::kPlaying : Session::kIdle;
    services_.main_window->ShowAlert("Play Error", PlayErrorText(result));
    return;
  }
  session_ = Session::kPlaying;
  ShowPlaying();
  flags().isPlayed = true;
  // Runs after the play has begun, and only for a play from the button; PlayPeerMedia leaves the
  // receiver's ratio alone.
  if (ratio_after_play_) ApplyAspectRatioAfterPlay();
  ratio_after_play_ = false;
}

// Gives the alert's text for a player result; 0 and codes outside the list give an empty text.
std::string MainWindowController::PlayErrorText(int result) {
  // 3 is a busy receiver, 4 a refused login code.
  switch (result) {
    case 0: return "";
    case 1: return "Error: FeatureNotSupport";
    case 2: return kPlayUnreachableText;
    case 3: return "Connection already occupied";
    case 4: return "Error: AuthenticationFailed";
    case 5: return "Error: Command_HandlerNotFound";
    case 6: return "Error: Command_ParseError";
    case 7: return "Error: OtherError";
    default: return "";
  }
}

// Swaps the display-mode item for one that names the mode in use, so the mode is not offered for
// change during a play. ProcessStopOnMainThread swaps them back.
void MainWindowController::ShowPlaying() {
  MainWindowView& w = *services_.main_window;
  const DisplayModes& modes = *services_.display_modes;
  w.SetMenuItemVisible(MenuItem::kDisplayMode, false);
  // Extend is tested first and wins; "Mirror Extend" is what remains when neither other mode
  // holds.
  const char* mode =
      modes.IsExtend() ? "Extend Mode" : modes.IsMirrorMain() ? "Mirror Main" : "Mirror Extend";
  w.SetMenuItemTitle(MenuItem::kCurrentMode, mode);
  w.SetMenuItemVisible(MenuItem::kCurrentMode, true);
  // Zooming is offered only while mirroring, and only where the flag allows it.
  if (!modes.IsExtend() && flags().isAllowZoomIn) w.SetMenuItemVisible(MenuItem::kZoomIn, true);
  w.SetPlayButton(kPauseImage, "Pause");
  w.SetMenuItemTitle(MenuItem::kPlay, "Pause");
}

// Shared by pause and stop, so it resets only the button and the play item. The mode items must
// stay as they are during a pause.
void MainWindowController::ShowNotPlaying() {
  services_.main_window->SetPlayButton(kPlayImage, "Play");
  services_.main_window->SetMenuItemTitle(MenuItem::kPlay, "Play");
}

// Leaves isPlayed and the session state alone, which is what lets the next Play resume instead of
// starting anew.
void MainWindowController::SuspendPeerMedia() {
  ShowNotPlaying();
  flags().isPaused = true;
  if (PlayerFace* p = player()) p->SuspendMedia();
}

void MainWindowController::ResumePeerMedia() {
  services_.main_window->SetPlayButton(kPauseImage, "Pause");
  services_.main_window->SetMenuItemTitle(MenuItem::kPlay, "Pause");
  flags().isPaused = false;
  if (PlayerFace* p = player()) p->ResumeMedia();
}

void MainWindowController::StopPeerMedia() { ProcessStopOnMainThread(); }

// The window and the flags change at once, while the session stays in the stopping state until the
// player reports the end. A new play is refused in between.
void MainWindowController::ProcessStopOnMainThread() {
  if (session_ == Session::kStopping) return;  // its report is on the way
  ShowNotPlaying();
  // Cleared before the player reports, so a second Stop or a closed sheet finds nothing left to
  // stop.
  flags().isPlayed = false;
  flags().isPaused = false;
  // Set before StopMedia is called: should the report come during that call, OnStopped still has
  // the last word and the session ends idle.
  session_ = Session::kStopping;
  services_.main_window->SetPlayEnabled(false);
  if (PlayerFace* p = player()) {
    std::weak_ptr<bool> alive = alive_;
    p->StopMedia([this, alive] {
      const std::shared_ptr<bool> living = alive.lock();
      if (living && *living) OnStopped();
    });
  } else {
    // Without a player no report would come, and the play button would stay off for good.
    OnStopped();
  }
  services_.display_modes->LeaveAreaMode();
  MainWindowView& w = *services_.main_window;
  // Undoes what ShowPlaying showed, and hides the way back to mirroring as well.
  w.SetMenuItemVisible(MenuItem::kZoomIn, false);
  w.SetMenuItemVisible(MenuItem::kBackToMirror, false);
  w.SetMenuItemVisible(MenuItem::kDisplayMode, true);
  w.SetMenuItemVisible(MenuItem::kCurrentMode, false);
}

void MainWindowController::OnStopped() {
  session_ = Session::kIdle;
  services_.main_window->SetPlayEnabled(true);
}

// ---- Receiver commands ----

void MainWindowController::ReachOnLanUnlessKnown(BelongingsRecord& peer) const {
  // A receiver added by hand has only a name and an address: it is reached
  // through the LAN domain at the reception port, as a play reaches it.
  if (!peer.DomainHandle && state_.lan_domain_handle) peer.DomainHandle = *state_.lan_domain_handle;
  // A port that is already known is kept; only 0 counts as missing.
  if (peer.m_Port == 0) peer.m_Port = kPlayPort;
}

// The one road for receiver commands. True means only that the command was issued: what the
// receiver made of it comes later through on_return, which runs on the interface thread. A null
// record or player gives false, so callers may pass an empty choice.
bool MainWindowController::IssueToRecord(
    BelongingsRecordApple* record, const std::string& name, const UiDictionary& arguments,
    void (MainWindowController::*on_return)(const UiDictionary&)) {
  PlayerFace* p = player();
  if (!record || !p) {
    LOG(LS_WARNING) << name << ": no receiver is chosen";
    return false;
  }
  ReachOnLanUnlessKnown(record->GetBelongingsRecord());
  // The reply comes on the command's thread, possibly after this
  // controller has gone: only the interface thread's queue is touched there.
  InterfaceThread* interface_thread = services_.interface_thread;
  // Only copied on the command's thread; it is tested on the interface thread.
  std::weak_ptr<bool> alive = alive_;
  auto observer = [this, interface_thread, alive, on_return](const UiDictionary& reply,
                                                             UiDictionary*) {
    LogReply(reply);
    // The reply is captured by value, because the handler runs after the observer has returned.
    interface_thread->Post([this, alive, on_return, reply] {
      const std::shared_ptr<bool> living = alive.lock();
      if (living && *living) (this->*on_return)(reply);
    });
  };
  const bool issued = p->IssueAuthorizedCommand(*record, name, arguments, observer);
  if (!issued) LOG(LS_WARNING) << name << ": the command could not be issued";
  return issued;
}

void MainWindowController::GetResolution(const PeerRecordRef& record) {
  IssueToRecord(record.get(), "GetResolution", {}, &MainWindowController::OnGetResolutionReturn);
}

// Sends the same command as GetResolution: the resolution reply is what fills in a ratio not known
// yet.
void MainWindowController::GetInitRatio(const PeerRecordRef& record) {
  IssueToRecord(record.get(), "GetResolution", {}, &MainWindowController::OnGetResolutionReturn);
}

// Shares the resolution handler, which looks for "Type" and "Res" independently and so copes with
// a reply that has just one of them.
void MainWindowController::GetOutputType(const PeerRecordRef& record) {
  IssueToRecord(record.get(), "GetOutputType", {}, &MainWindowController::OnGetResolutionReturn);
}

void MainWindowController::SetResolution(int index) {
  // The core follows the receiver's resolution: a command that never left
  // changed nothing there.
  if (IssueToRecord(current_record_.get(), "SetResolution", {{"Index", UiValue::Int32(index)}},
                    &MainWindowController::OnSetResolutionReturn)) {
    // Posted as soon as the command is issued, without waiting for the receiver's reply.
    PostValue(kReceiverResolution, UiValue::Int32(index));
  }
}

void MainWindowController::SetAspectRatio(int index) {
  IssueToRecord(current_record_.get(), "SetAspectRatio", {{"Index", UiValue::Int32(index)}},
                &MainWindowController::OnSetResolutionReturn);
}

void MainWindowController::CheckLoginCode(const PeerRecordRef& record) {
  // The login code travels as the record's password. A command that never
  // reached the receiver checked no code: the user hears that, not that the
  // code is wrong.
  if (!IssueToRecord(record.get(), "CheckLoginCode", {},
                     &MainWindowController::OnCheckLoginCodeReturn)) {
    AlertReceiverNotReached();
  }
}

// Shows the properties of the row last chosen and switches the statistics when that sheet closes.
// The sheet can outlast the controller, hence the life test inside the callback.
void MainWindowController::ShowInfo() {
  std::weak_ptr<bool> alive = alive_;
  auto switch_statistics = [this, alive] {
    const std::shared_ptr<bool> living = alive.lock();
    if (!living || !*living) return;
    // Flipped before the command is built, so the receiver gets the new state: if it was off, true
    // is sent.
    flags().m_bCalStat = !flags().m_bCalStat;
    IssueToRecord(current_record_.get(), "QVS_Command_Cal_Statistics",
                  {{"Cal_Statistics", UiValue::Bool(flags().m_bCalStat)}},
                  &MainWindowController::OnSetResolutionReturn);
  };
  if (services_.show_peer_properties) {
    services_.show_peer_properties(edit_item_, switch_statistics);
  } else {
    switch_statistics();
  }
}

// Handles each key on its own. A missing or unusable value leaves its part of the menu as it was,
// and does not keep the other key from being used.
void MainWindowController::OnGetResolutionReturn(const UiDictionary& reply) {
  // A failed command may carry other keys too; none of them is an answer.
  if (reply.count(kErrorCode)) return;
  auto type = reply.find("Type");
  if (type != reply.end()) {
    if (!IsNumber(type->second)) {
      LOG(LS_WARNING) << "GetResolution: a \"Type\" that is no number is ignored";
    } else if (type->second.AsInt64() == 1) {
      ShowHDMI();
    } else {
      ShowVGA();
    }
  }
  auto res = reply.find("Res");
  if (res != reply.end()) {
    if (IsNumber(res->second)) {
      MarkResolution(res->second.AsInt64());
    } else {
      LOG(LS_WARNING) << "GetResolution: a \"Res\" that is no number is ignored";
    }
  }
}

// Tells three outcomes apart: no error key opens the main window, the not-transferred code says
// the receiver was not reached, and any other error, even one that is not a number, counts as a
// refused code.
void MainWindowController::OnCheckLoginCodeReturn(const UiDictionary& reply) {
  // A receiver that accepts the code answers with no results at all; every
  // failure, of the receiver or of the command, carries "ErrorCode". One
  // that was never carried to the receiver and back refused no code.
  auto error = reply.find(kErrorCode);
  if (error == reply.end()) {
    ShowMainWindowAfterLogin();
  } else if (IsNumber(error->second) && error->second.AsInt64() == CommandManager::kErrorNotTransferred) {
    AlertReceiverNotReached();
  } else {
    AlertLoginError();
  }
}

// These replies need no action beyond the log entry already made. The handler must exist all the
// same, since IssueToRecord calls its handler without a null test.
void MainWindowController::OnSetResolutionReturn(const UiDictionary&) {}

void MainWindowController::AlertLoginError() {
  services_.main_window->ShowAlert("Login Error", "Please check login code again!!!");
}

void MainWindowController::AlertReceiverNotReached() {
  services_.main_window->ShowAlert("Login Error", kReceiverNotReachedText);
}

// The automatic save check runs only when the flag allows it and a callback was supplied.
void MainWindowController::ShowMainWindowAfterLogin() {
  services_.peer_list->HideList();
  services_.main_window->ShowWindow();
  if (flags().isAllowAutoSave && services_.check_auto_save) services_.check_auto_save();
}

// HDMI and VGA exclude each other, so showing one always hides the other.
void MainWindowController::ShowHDMI() {
  services_.main_window->SetMenuItemVisible(MenuItem::kHDMI, true);
  services_.main_window->SetMenuItemVisible(MenuItem::kVGA, false);
}

void MainWindowController::ShowVGA() {
  services_.main_window->SetMenuItemVisible(MenuItem::kVGA, true);
  services_.main_window->SetMenuItemVisible(MenuItem::kHDMI, false);
}

// Takes the full 64-bit number from the reply and checks its range before narrowing. Without that,
// 4294967297 could shrink to 1 and mark NTSC.
void MainWindowController::MarkResolution(int64_t index) {
  const bool fits = index >= std::numeric_limits<int32_t>::min() &&
                    index <= std::numeric_limits<int32_t>::max();
  // Posted for every index that fits, even one outside the table: 20 is posted but marks nothing.
  if (fits) PostValue(kReceiverResolution, UiValue::Int32(static_cast<int32_t>(index)));
  MenuItem item;
  // The range test comes first, so the cast is reached only for a value that fits.
  if (!fits || !ResolutionItemOf(static_cast<int>(index), &item)) {
    // No resolution of the table: the marks say what was known before.
    LOG(LS_WARNING) << "GetResolution: resolution index " << index << " is not 1 to 15";
    return;
  }
  MainWindowView& w = *services_.main_window;
  // Old marks are cleared only once the new index is known to be good. Index 5, for example, then
  // marks the fifth entry, 720P at 50 Hz.
  for (MenuItem each : kResolutionItems) w.MarkMenuItem(each, false);
  for (MenuItem each : kAspectItems) w.MarkMenuItem(each, false);
  w.MarkMenuItem(item, true);
  suited_ratio_ = aspect_ratio::SuitedToResolution(static_cast<int>(index));
  int& current = *state_.current_ratio;
  // A ratio the user chose or a play sent is kept; the suited one only fills in for 0.
  if (current == 0) current = suited_ratio_;
  // In automatic mode two items carry a mark: the automatic one and the ratio now in force.
  if (*state_.auto_ratio) w.MarkMenuItem(MenuItem::kAutoRatio, true);
  w.MarkMenuItem(AspectItemOf(current), true);
}

int MainWindowController::ResolutionIndexOf(MenuItem item) {
  // The bound must match the length of the table and the limit in ResolutionItemOf. Position 0
  // gives index 1, which leaves 0 free to mean no resolution item.
  for (int i = 0; i < 15; ++i) {
    if (kResolutionItems[i] == item) return i + 1;
  }
  return 0;
}

bool MainWindowController::ResolutionItemOf(int index, MenuItem* item) {
  // On false, *item is not written, so the caller must not read it.
  if (index < 1 || index > 15) return false;
  *item = kResolutionItems[index - 1];
  return true;
}

// A menu item that is not a resolution gives 0 and sends nothing.
void MainWindowController::SelectResolution(MenuItem item) {
  const int index = ResolutionIndexOf(item);
  if (index != 0) SetResolution(index);
}

// ---- Aspect ratio ----

void MainWindowController::SetAutoRatio() { *state_.auto_ratio = true; }
void MainWindowController::SetPanScan() { ChooseAspectRatio(aspect_ratio::kPanScan); }
void MainWindowController::SetLetterBox() { ChooseAspectRatio(aspect_ratio::kLetterBox); }
void MainWindowController::Set16_10() { ChooseAspectRatio(aspect_ratio::k16_10); }
void MainWindowController::Set16_9() { ChooseAspectRatio(aspect_ratio::k16_9); }

// Choosing a fixed ratio ends automatic mode, even when that ratio is already the current one and
// nothing needs sending.
void MainWindowController::ChooseAspectRatio(int index) {
  *state_.auto_ratio = false;
  if (*state_.current_ratio == index) return;
  *state_.current_ratio = index;
  // Without a play the choice is only stored. The next play from the button sends it through
  // ApplyAspectRatioAfterPlay.
  if (flags().isPlayed) SetAspectRatio(index);
}

// ---- The setup menu, web pages and the way back ----

void MainWindowController::SetupMenu() {
  // The replies arrive while the menu is open and mark it.
  GetOutputType(current_record_);
  // Both questions go out before the menu opens and do not wait, so a slow receiver does not delay
  // the menu.
  GetResolution(current_record_);
  if (services_.mark_display_modes) services_.mark_display_modes();
  services_.main_window->PopUpSetupMenu();
}

void MainWindowController::WebConfig() {
  OpenReceiverPage(flags().isDefaultWebPage ? "/remote/setup.html" : "/remote/admin.html");
}

void MainWindowController::WebRemote() { OpenReceiverPage("/remote"); }

// Does nothing without a chosen receiver. The alert appears only when the browser fails to open; a
// rejected address is just logged.
void MainWindowController::OpenReceiverPage(const std::string& path) {
  if (!current_record_) return;
  const std::string address = current_record_->GetBelongingsRecord().m_Address;
  // The address came from the network: only a listed receiver's plain
  // IPv4 address becomes a URL.
  if (!IsDottedIPv4(address) || !services_.peer_list->IsListedAddress(address)) {
    LOG(LS_WARNING) << "Web page: \"" << address << "\" is no listed receiver's address";
    return;
  }
  const std::string url = "http://" + address + path;
  if (services_.main_window->OpenUrl(url)) return;
  LOG(LS_WARNING) << "Web page: no browser opened " << url;
  services_.main_window->ShowAlert(kPageNotOpenedMessage, kPageNotOpenedText + url);
}

// The answer comes later through AlertEnded, where only "Yes", the default button, leads back to
// the list.
void MainWindowController::BackToSelectServer() {
  std::weak_ptr<bool> alive = alive_;
  services_.main_window->ShowSheet("Confirm exit", "Do you really want to exit?", "Yes", "No",
                                   [this, alive](int code) {
                                     const std::shared_ptr<bool> living = alive.lock();
                                     if (living && *living) AlertEnded(code);
                                   });
}

// The data is examined on the player's thread, and only a lost connection goes on to the interface
// thread. Other checkpoints, and values that are not numbers, are dropped.
void MainWindowController::OnQVSCheckPoint(const UiDictionary& data) {
  auto found = data.find("CHECKPOINT");
  if (found == data.end() || !IsNumber(found->second)) return;
  if (found->second.AsInt64() != kLostConnectCheckPoint) return;
  std::weak_ptr<bool> alive = alive_;
  PostToInterface([this, alive] {
    // The life flag is tested again when the sheet closes, since the controller may go while the
    // sheet is open.
    services_.main_window->ShowSheet("Warning", "Lost connect", "OK", "", [this, alive](int code) {
      const std::shared_ptr<bool> living = alive.lock();
      if (living && *living) AlertEnded(code);
    });
  });
}

// Both the exit question and the lost-connection warning end here, and any code but 1 leaves
// everything as it is.
void MainWindowController::AlertEnded(int code) {
  if (code != 1) return;
  services_.peer_list->ShowList();
  services_.main_window->HideWindow();
  // Also catches a play still starting, so no session goes on behind the peer list.
  if (flags().isPlayed || session_ == Session::kStarting) StopPeerMedia();
  services_.peer_list->ClearRecord();
  // The player is null before the launch and after the exit; the list is then shown without a new
  // scan.
  PlayerFace* p = player();
  BelongingsManagerApple* manager = p ? p->GetBelongingsManager() : nullptr;
  if (manager) {
    // Stopped first and then started, so that the list now in view is served by a new scan.
    manager->StopScanBelongings();
    manager->StartScanBelongings();
  }
}
