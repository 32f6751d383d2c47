/*
 * Runs the main window's controller against recording fakes that write what they are told to do,
 * line by line, into one shared journal. The controller also works through pointers on flags and
 * ratio values the fixture owns, so a test sets these before a call and reads them after it. A
 * command reaches no receiver: the recording player keeps its reply callback, and the test later
 * answers it from a second thread and then runs the interface thread's queue. Whole-journal
 * comparisons check order as well as content, so tests clear the journal just before the step they
 * judge. The last two tests call the aspect ratio functions directly, without the fixture.
 */
#include "app/core/MainWindowController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/bridges/BelongingsRecordApple.h"
#include "app/core/AspectRatio.h"
#include "common/NotificationManager.h"
#include "tests/app/core/MainWindowFakes.h"
#include "tests/app/core/RecordingViews.h"

namespace {

class MainWindowControllerTest : public ::testing::Test {
 protected:
  // The record gets a name and an address but no port or LAN domain, so where a test sees port
  // 6618 or lan_domain_ the controller supplied it. The two listeners turn core notifications of
  // those names into "core: ..." lines in the journal.
  MainWindowControllerTest() {
    MainWindowController::Services services;
    services.main_window = &main_window_;
    services.peer_list = &peer_list_;
    services.display_modes = &modes_;
    services.interface_thread = &interface_;
    services.notifications = &translator_;
    services.player = [this] { return &player_; };
    services.check_auto_save = [this] { journal_.push_back("app: check auto save"); };
    services.mark_display_modes = [this] { journal_.push_back("modes: marks"); };
    MainWindowController::State state;
    // The state holds addresses, not copies. A test can therefore put the controller into a
    // situation directly, for instance flags_.isPlayed = false, without going through Play or
    // Stop.
    state.flags = &flags_;
    state.auto_ratio = &auto_ratio_;
    state.current_ratio = &current_ratio_;
    state.lan_domain_handle = &lan_domain_;
    controller_ = std::make_unique<MainWindowController>(services, state);

    record_->GetBelongingsRecord().m_Name = "Salle";
    record_->GetBelongingsRecord().m_Address = "192.0.2.2";
    controller_->CurrentRecord(record_);
    for (const char* name : {"QV_Desktop_RTD1185_Res", "QV_VSP_System_Sound_Output"}) {
      listeners_.push_back(std::make_unique<CoreListener>(&center_, name, &journal_));
    }
  }

  // The receiver answers the last command of that name, on a thread of its
  // own as the command executor would; the interface thread then runs.
  void Reply(const std::string& name, const UiDictionary& reply) {
    // A failed ASSERT here leaves this helper only; the calling test goes on with its next line.
    CommandReceiverApple::Observer on_return = player_.ReturnOf(name);
    ASSERT_TRUE(on_return) << name << " was not issued";
    std::thread executor([&] { on_return(reply, nullptr); });
    // The join comes before RunAll so that whatever the callback posted is already queued when the
    // interface thread's work runs, and so that the journal is not touched from two threads at
    // once.
    executor.join();
    interface_.RunAll();
  }
  // Clears the journal after the play, so a test that follows can compare the whole journal with
  // just its own steps.
  void StartPlaying() {
    controller_->Play();
    ASSERT_TRUE(flags_.isPlayed);
    journal_.clear();
  }
  bool Journaled(const std::string& line) const {
    return std::find(journal_.begin(), journal_.end(), line) != journal_.end();
  }
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : journal_) {
      // A line shorter than the prefix compares as unequal, so it is skipped without a length
      // check. Matches keep their journal order.
      if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    }
    return lines;
  }
  // An item whose mark was taken away stays in the map with false, so the value is tested and not
  // just the key. Callers compare the result with sorted lists and so rely on the map being walked
  // in key order.
  std::vector<MenuItem> Marked() const {
    std::vector<MenuItem> items;
    for (const auto& entry : main_window_.marked) {
      if (entry.second) items.push_back(entry.first);
    }
    return items;
  }

  Journal journal_;
  NotificationManager center_;
  NotificationTranslatorApple translator_{&center_};
  std::vector<std::unique_ptr<CoreListener>> listeners_;
  RecordingMainWindow main_window_{&journal_};
  FakePeerListControl peer_list_{&journal_};
  FakeDisplayModes modes_{&journal_};
  LockedInterfaceThread interface_;
  RecordingPlayer player_{&journal_, &center_};
  AppDelegate::Flags flags_;
  bool auto_ratio_ = true;
  int current_ratio_ = 0;
  int lan_domain_object_ = 0;
  // The address of a dummy int, which the tests compare as a pointer value. The controller is
  // given the address of this pointer, one level further out.
  void* lan_domain_ = &lan_domain_object_;
  PeerRecordRef record_ = std::make_shared<BelongingsRecordApple>();
  // Declared last, so it is destroyed first, while the fakes, flags and ratio values it points to
  // still exist. Keep new members that it uses above it.
  std::unique_ptr<MainWindowController> controller_;
};

TEST_F(MainWindowControllerTest, EveryPlayResultShowsItsText) {
  struct Case {
    int result;
    const char* alert;  // null: none, and playing
  };
  // Result 0 is the one success. Results without a text of their own, here 8 and -1, must still
  // alert, with an empty text after the title, and must not count as playing.
  const Case cases[] = {
      {0, nullptr},
      {1, "Play Error / Error: FeatureNotSupport"},
      {2, "Play Error / The receiver cannot be reached, or it stopped answering."},
      {3, "Play Error / Connection already occupied"},
      {4, "Play Error / Error: AuthenticationFailed"},
      {5, "Play Error / Error: Command_HandlerNotFound"},
      {6, "Play Error / Error: Command_ParseError"},
      {7, "Play Error / Error: OtherError"},
      {8, "Play Error / "},
      {-1, "Play Error / "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    journal_.clear();
    // Case 0 leaves isPlayed set, so it is put back for the next case. The image is emptied too,
    // so that a refused play can show that it never set one.
    flags_.isPlayed = false;
    main_window_.play_image.clear();
    player_.play_result = c.result;
    controller_->PlayPeerMedia(record_);
    EXPECT_TRUE(Journaled("player: play 192.0.2.2:6618"));
    const std::vector<std::string> alerts = Lines("main: alert");
    if (c.alert) {
      EXPECT_EQ(std::vector<std::string>{std::string("main: alert ") + c.alert}, alerts);
      EXPECT_FALSE(flags_.isPlayed);
      EXPECT_EQ("", main_window_.play_image);
    } else {
      EXPECT_TRUE(alerts.empty());
      EXPECT_TRUE(flags_.isPlayed);
      EXPECT_EQ("MAC_STOP-X.png", main_window_.play_image);
      EXPECT_EQ("Pause", main_window_.play_tooltip);
      EXPECT_EQ("Pause", main_window_.titles[MenuItem::kPlay]);
    }
  }
  // The record was made ready for the play and given the LAN domain.
  const BelongingsRecord& peer = record_->GetBelongingsRecord();
  EXPECT_TRUE(peer.m_bValid);
  EXPECT_EQ(lan_domain_, peer.DomainHandle);
}

TEST_F(MainWindowControllerTest, APlayShowsTheCurrentModeAndAStopPutsTheMenuBack) {
  struct Case {
    bool extend, mirror_main, allow_zoom_in;
    const char* title;
    bool zoom_in_shown;
  };
  // Extend is looked at first: the first row also has mirror_main set and still reads "Extend
  // Mode". Zoom-in is shown when it is allowed and the mode is not extend, so row three hides it
  // through the flag and row one through the mode.
  const Case cases[] = {
      {true, true, true, "Extend Mode", false},
      {false, true, true, "Mirror Main", true},
      {false, true, false, "Mirror Main", false},
      {false, false, true, "Mirror Extend", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    modes_.extend = c.extend;
    modes_.mirror_main = c.mirror_main;
    flags_.isAllowZoomIn = c.allow_zoom_in;
    main_window_.hidden.clear();
    journal_.clear();
    controller_->Play();
    EXPECT_EQ(c.extend, Journaled("modes: extend for play"));
    EXPECT_TRUE(Journaled("core: QV_VSP_System_Sound_Output Soundflower (2ch)"));
    EXPECT_EQ(c.title, main_window_.titles[MenuItem::kCurrentMode]);
    EXPECT_FALSE(main_window_.hidden[MenuItem::kCurrentMode]);
    EXPECT_TRUE(main_window_.hidden[MenuItem::kDisplayMode]);
    // count comes first because operator[] on a missing key adds it as false, and an item nobody
    // touched would then read as shown.
    EXPECT_EQ(c.zoom_in_shown, main_window_.hidden.count(MenuItem::kZoomIn) &&
                                   !main_window_.hidden[MenuItem::kZoomIn]);

    journal_.clear();
    controller_->Stop();
    // The order matters here: the player is stopped before the display modes leave the area, and
    // the menu items change last.
    EXPECT_EQ((Journal{"player: stop media", "modes: leave area", "main: menu hide 39",
                       "main: menu hide 40", "main: menu show 35", "main: menu hide 34"}),
              journal_);
    EXPECT_FALSE(flags_.isPlayed);
    EXPECT_FALSE(flags_.isPaused);
    EXPECT_EQ("MAC_PLAY.png", main_window_.play_image);
    EXPECT_EQ("Play", main_window_.play_tooltip);
    EXPECT_EQ("Play", main_window_.titles[MenuItem::kPlay]);
  }
  journal_.clear();
  controller_->Stop();  // nothing plays: nothing to stop
  EXPECT_TRUE(journal_.empty());
}

// Extend mode sends the virtual monitor and nothing else: with that monitor
// off a play is refused before it reaches the player, and says why.
TEST_F(MainWindowControllerTest, APlayInExtendModeWithTheVirtualMonitorOffIsRefusedWithItsCause) {
  modes_.extend = true;
  modes_.virtual_monitor_on = false;
  controller_->Play();
  EXPECT_FALSE(Journaled("player: play 192.0.2.2:6618"));
  EXPECT_EQ(std::vector<std::string>{std::string("main: alert Play Error / ") +
                                     MainWindowController::kNoVirtualMonitorText},
            Lines("main: alert"));
  EXPECT_FALSE(flags_.isPlayed);

  // The same controller plays as soon as the monitor is on, so a refused play must leave behind no
  // state that blocks the next one.
  journal_.clear();
  modes_.virtual_monitor_on = true;
  controller_->Play();
  EXPECT_TRUE(Journaled("player: play 192.0.2.2:6618"));
}

// Play is one action with three effects: it starts when nothing plays, suspends while playing and
// resumes while paused. isPaused tells the last two apart.
TEST_F(MainWindowControllerTest, PlayPausesAndResumesAndKeepsTheAspectRatio) {
  auto_ratio_ = false;
  current_ratio_ = 3;
  controller_->Play();
  // With the automatic ratio off, the ratio kept from before, 3, is what goes out; the captured
  // display is not asked to replace it.
  EXPECT_EQ((std::vector<std::string>{"player: command SetAspectRatio Index=3"}),
            Lines("player: command"));

  journal_.clear();
  controller_->Play();  // pauses
  EXPECT_TRUE(flags_.isPaused);
  EXPECT_EQ("MAC_PLAY.png", main_window_.play_image);
  EXPECT_EQ("Play", main_window_.titles[MenuItem::kPlay]);
  EXPECT_TRUE(Journaled("player: suspend"));

  // While paused with the automatic ratio off, the ratio goes out again.
  journal_.clear();
  controller_->Play();
  EXPECT_FALSE(flags_.isPaused);
  EXPECT_EQ("MAC_STOP-X.png", main_window_.play_image);
  EXPECT_EQ("Pause", main_window_.play_tooltip);
  EXPECT_EQ((Journal{"core: QV_VSP_System_Sound_Output Soundflower (2ch)", "player: resume",
                     "player: command SetAspectRatio Index=3"}),
            journal_);
}

// A stop ends on its own time: meanwhile the play button is off and a
// press of Play starts nothing (it would meet the old session still
// playing and show "Pause" with nothing playing); once the stop has ended
// Play plays again.
TEST_F(MainWindowControllerTest, PlayWaitsForTheStopToEnd) {
  // From here the player keeps its reports of an ended play or stop until RunHeldReports. Without
  // this a play has ended by the time Play returns, as the other tests rely on, and the time
  // between could not be looked at.
  player_.hold_reports = true;
  controller_->Play();
  EXPECT_FALSE(main_window_.play_enabled);
  EXPECT_FALSE(flags_.isPlayed);
  player_.RunHeldReports();
  ASSERT_TRUE(flags_.isPlayed);
  EXPECT_TRUE(main_window_.play_enabled);

  controller_->Stop();
  EXPECT_FALSE(main_window_.play_enabled);
  // The two change at different times: isPlayed falls at once when Stop is called, while the
  // button stays off until the stop's report arrives.
  EXPECT_FALSE(flags_.isPlayed);
  journal_.clear();
  controller_->Play();
  controller_->PlayPeerMedia(record_);  // the peer list's Play
  controller_->Stop();
  EXPECT_TRUE(journal_.empty());
  EXPECT_EQ("MAC_PLAY.png", main_window_.play_image);
  EXPECT_EQ("Play", main_window_.titles[MenuItem::kPlay]);

  player_.RunHeldReports();
  EXPECT_TRUE(main_window_.play_enabled);
  controller_->Play();
  // hold_reports is still on, so this new play also needs its report delivered before isPlayed is
  // set.
  player_.RunHeldReports();
  EXPECT_TRUE(flags_.isPlayed);
  EXPECT_EQ("MAC_STOP-X.png", main_window_.play_image);
}

// A stop while the play is still starting (a peer slow to answer) ends it
// once the play has come back, whatever its result: no "Pause", no alert,
// and the next play may begin.
TEST_F(MainWindowControllerTest, AStopWhileThePlayStartsEndsItWithoutAnAlert) {
  // Result 0 is a play that would have succeeded; result 3 would otherwise alert "Connection
  // already occupied". Both must end alike once a stop was asked for.
  for (int result : {0, 3}) {
    SCOPED_TRACE(result);
    player_.hold_reports = true;
    player_.play_result = result;
    controller_->Play();
    controller_->Stop();
    // One report belongs to the play and one to the stop. A count of 1 would mean that the stop
    // was dropped because nothing was playing yet.
    EXPECT_EQ(2u, player_.held_reports.size()) << "the stop must follow the play";
    journal_.clear();
    player_.RunHeldReports();
    EXPECT_TRUE(Lines("main: alert").empty());
    EXPECT_FALSE(flags_.isPlayed);
    EXPECT_FALSE(player_.playing);
    EXPECT_EQ("MAC_PLAY.png", main_window_.play_image);
    EXPECT_TRUE(main_window_.play_enabled);
  }
}

TEST_F(MainWindowControllerTest, TheAutomaticRatioFollowsTheCapturedDisplay) {
  // The automatic ratio is on by default in the fixture. The captured display gives 2 while 4 is
  // current, so Index=2 is sent and becomes the current ratio.
  modes_.tx_aspect_ratio = 2;
  current_ratio_ = 4;
  controller_->Play();
  EXPECT_EQ((std::vector<std::string>{"player: command SetAspectRatio Index=2"}),
            Lines("player: command"));
  EXPECT_EQ(2, current_ratio_);
  journal_.clear();
  controller_->Play();  // the same ratio: nothing goes out
  EXPECT_TRUE(Lines("player: command").empty());
}

TEST_F(MainWindowControllerTest, NoRatioGoesOutWhileItIsNotKnown) {
  struct Case {
    bool auto_ratio;
    int current, captured;
  };
  // Row one has the automatic ratio off and a kept ratio of 0, so the captured 4 is not used
  // instead. In the other two the captured value, 0 or 5, lies outside the ratios 1 to 4. The play
  // starts all the same and the current ratio stays.
  const Case cases[] = {{false, 0, 4}, {true, 4, 0}, {true, 2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.captured);
    // Play would pause if the flag were still set from the case before, and the test would then
    // prove nothing about a start.
    flags_.isPlayed = false;
    auto_ratio_ = c.auto_ratio;
    current_ratio_ = c.current;
    modes_.tx_aspect_ratio = c.captured;
    journal_.clear();
    controller_->Play();
    EXPECT_TRUE(flags_.isPlayed);
    EXPECT_TRUE(Lines("player: command").empty());
    EXPECT_EQ(c.current, current_ratio_);
  }
}

TEST_F(MainWindowControllerTest, AspectRatioItemsSendOnlyAChangeWhilePlaying) {
  struct Case {
    void (MainWindowController::*action)();
    int current_before;
    bool playing;
    const char* sent;  // null: nothing
  };
  // The first row asks for the ratio already current, so nothing is sent. The last row is not
  // playing: 4 is stored for later but not sent.
  const Case cases[] = {
      {&MainWindowController::SetLetterBox, 2, true, nullptr},
      {&MainWindowController::SetLetterBox, 4, true, "player: command SetAspectRatio Index=2"},
      {&MainWindowController::SetPanScan, 4, true, "player: command SetAspectRatio Index=1"},
      {&MainWindowController::Set16_10, 4, true, "player: command SetAspectRatio Index=3"},
      {&MainWindowController::Set16_9, 3, true, "player: command SetAspectRatio Index=4"},
      {&MainWindowController::Set16_9, 3, false, nullptr},
  };
  // Matches cases by position, so a row added to one must be added to the other. For example, row
  // 2 starts at 4, picks pan-scan and ends at 1.
  int expected_after[] = {2, 2, 1, 3, 4, 4};
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    auto_ratio_ = true;
    current_ratio_ = c.current_before;
    flags_.isPlayed = c.playing;
    journal_.clear();
    main_window_.marked.clear();
    (controller_.get()->*c.action)();
    // Choosing a fixed ratio turns the automatic one off even when no command goes out, as in the
    // first and last rows.
    EXPECT_FALSE(auto_ratio_);
    EXPECT_EQ(expected_after[i], current_ratio_);
    const std::vector<std::string> sent = Lines("player: command");
    EXPECT_EQ(c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{}, sent);
    EXPECT_TRUE(main_window_.marked.empty());  // the marks come from the receiver's reply
  }
  controller_->SetAutoRatio();
  EXPECT_TRUE(auto_ratio_);
}

TEST_F(MainWindowControllerTest, ResolutionRepliesShowTheOutputAndMarkTheMenus) {
  struct Case {
    const char* what;
    UiDictionary reply;
    int current_before;
    std::vector<MenuItem> marked;  // after the reply, with marks from before cleared
    const char* shown;             // "HDMI", "VGA" or null
    int current_after;
    const char* posted;  // null: nothing
  };
  // Type 1 is HDMI and 2 is VGA. A resolution picks its suited ratio only when none is known: 13
  // with current 0 gives 3, while 5 with current 2 keeps 2 although 16:9 would suit it. Res 0 and
  // 16 mark nothing, yet are still posted to the core. A value of the wrong kind, or an ErrorCode
  // beside good answers, makes the reply count for nothing.
  const Case cases[] = {
      {"VGA 1280x800",
       {{"Type", UiValue::Int32(2)}, {"Res", UiValue::Int32(13)}},
       0,
       {MenuItem::k1280X800, MenuItem::kAutoRatio, MenuItem::k16_10},
       "VGA",
       3,
       "core: QV_Desktop_RTD1185_Res 13"},
      {"HDMI 720p with letter-box kept",
       {{"Type", UiValue::Int32(1)}, {"Res", UiValue::Int32(5)}},
       2,
       {MenuItem::k720P_50HZ, MenuItem::kAutoRatio, MenuItem::kLetterBox},
       "HDMI",
       2,
       "core: QV_Desktop_RTD1185_Res 5"},
      {"1024x768 suits letter-box",
       {{"Res", UiValue::Int32(12)}},
       0,
       {MenuItem::k1024X768, MenuItem::kAutoRatio, MenuItem::kLetterBox},
       nullptr,
       2,
       "core: QV_Desktop_RTD1185_Res 12"},
      {"Res 0 is no resolution", {{"Res", UiValue::Int32(0)}}, 0, {}, nullptr, 0,
       "core: QV_Desktop_RTD1185_Res 0"},
      {"Res 16 is no resolution", {{"Res", UiValue::Int32(16)}}, 0, {}, nullptr, 0,
       "core: QV_Desktop_RTD1185_Res 16"},
      {"a Type that is no number", {{"Type", UiValue::String("1")}}, 0, {}, nullptr, 0, nullptr},
      {"a Res that is no number", {{"Res", UiValue::String("13")}}, 0, {}, nullptr, 0, nullptr},
      {"a failure with answers beside it",
       {{"ErrorCode", UiValue::Int32(2)}, {"Type", UiValue::Int32(1)}, {"Res", UiValue::Int32(3)}},
       0,
       {},
       nullptr,
       0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    current_ratio_ = c.current_before;
    main_window_.marked.clear();
    main_window_.hidden.clear();
    controller_->GetResolution(record_);
    // Cleared between the issue and the reply, so that what is checked below comes from the reply
    // alone.
    journal_.clear();
    Reply("GetResolution", c.reply);
    std::vector<MenuItem> marked = c.marked;
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, Marked());
    if (c.shown) {
      const bool hdmi = std::string(c.shown) == "HDMI";
      EXPECT_EQ(!hdmi, main_window_.hidden[MenuItem::kHDMI]);
      EXPECT_EQ(hdmi, main_window_.hidden[MenuItem::kVGA]);
    } else {
      // Without a usable Type the reply must touch neither output item. The map is emptied for
      // each case because the operator[] reads above add keys to it.
      EXPECT_TRUE(main_window_.hidden.empty());
    }
    EXPECT_EQ(c.current_after, current_ratio_);
    const std::vector<std::string> posted = Lines("core: QV_Desktop_RTD1185_Res");
    EXPECT_EQ(c.posted ? std::vector<std::string>{c.posted} : std::vector<std::string>{}, posted);
  }
}

TEST_F(MainWindowControllerTest, AResolutionReplyMovesTheMarks) {
  controller_->GetResolution(record_);
  Reply("GetResolution", {{"Res", UiValue::Int32(10)}});
  // With this off the next reply no longer marks kAutoRatio, so two marks are expected at the end
  // instead of three. That reply answers GetOutputType, whose Res moves the marks just as one from
  // GetResolution does.
  auto_ratio_ = false;
  controller_->GetOutputType(record_);
  Reply("GetOutputType", {{"Res", UiValue::Int32(13)}});
  // 1080p's marks are gone; the ratio known before stays (4, 16:9).
  EXPECT_EQ((std::vector<MenuItem>{MenuItem::k1280X800, MenuItem::k16_9}), Marked());
  EXPECT_EQ(4, current_ratio_);
}

TEST_F(MainWindowControllerTest, SetResolutionSendsTheIndexAndTellsTheCore) {
  struct Case {
    MenuItem item;
    int index;
  };
  // These are the same indexes that the replies carry in Res. The samples take in both ends of the
  // range, 1 and 15.
  const Case cases[] = {{MenuItem::kNTSC, 1},        {MenuItem::k1080P_60HZ, 10},
                        {MenuItem::k800X600, 11},    {MenuItem::k1366X768, 15}};
  for (const Case& c : cases) {
    journal_.clear();
    controller_->SelectResolution(c.item);
    const std::string index = std::to_string(c.index);
    EXPECT_EQ((Journal{"player: command SetResolution Index=" + index,
                       "core: QV_Desktop_RTD1185_Res " + index}),
              journal_);
  }
  journal_.clear();
  controller_->SelectResolution(MenuItem::kPlay);  // no resolution item
  EXPECT_TRUE(journal_.empty());
  // A command that could not be issued tells the core nothing.
  player_.issue_result = false;
  controller_->SelectResolution(MenuItem::k720P_60HZ);
  EXPECT_EQ((Journal{"player: command SetResolution Index=6"}), journal_);
}

TEST_F(MainWindowControllerTest, TheLoginCodeReplyOpensTheMainWindowOrSaysLoginError) {
  struct Case {
    const char* what;
    UiDictionary reply;
    bool allow_auto_save;
    Journal expected;
  };
  // What refuses a login is an ErrorCode, not a missing Result: the empty reply is accepted. Code
  // 2 means that the receiver was not reached and gets its own text, while 4 and 6 tell the user
  // to check the code.
  const Case cases[] = {
      {"accepted", {{"Result", UiValue::Int32(0)}}, true,
       {"peers: hide list", "main: show", "app: check auto save"}},
      {"accepted, auto save not allowed", {{"Result", UiValue::Int32(0)}}, false,
       {"peers: hide list", "main: show"}},
      {"refused", {{"ErrorCode", UiValue::Int32(4)}}, true,
       {"main: alert Login Error / Please check login code again!!!"}},
      {"not carried to the receiver and back", {{"ErrorCode", UiValue::Int32(2)}}, true,
       {std::string("main: alert Login Error / ") + MainWindowController::kReceiverNotReachedText}},
      {"a failure beside other keys", {{"ErrorCode", UiValue::Int32(6)}, {"Zz", UiValue::Int32(1)}},
       true, {"main: alert Login Error / Please check login code again!!!"}},
      {"accepted with no results", {}, true,
       {"peers: hide list", "main: show", "app: check auto save"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flags_.isAllowAutoSave = c.allow_auto_save;
    controller_->CheckLoginCode(record_);
    journal_.clear();
    Reply("CheckLoginCode", c.reply);
    EXPECT_EQ(c.expected, journal_);
  }
  // An issue that fails at once checked no code: no wrong code is told.
  player_.issue_result = false;
  journal_.clear();
  controller_->CheckLoginCode(record_);
  // No reply is delivered here, so the alert has to come from within CheckLoginCode itself. The
  // command line is in the journal because the fake records the attempt before it reports failure.
  EXPECT_EQ((Journal{"player: command CheckLoginCode",
                     std::string("main: alert Login Error / ") +
                         MainWindowController::kReceiverNotReachedText}),
            journal_);
}

// A receiver added by hand has a name and an address only: its commands go
// through the LAN domain to the reception port. A discovered one keeps the
// domain and port it was found with.
TEST_F(MainWindowControllerTest, CommandsReachAHandAddedReceiverThroughTheLan) {
  struct Case {
    const char* what;
    void* domain;
    int port;
    void* expected_domain;
    int expected_port;
  };
  // Stands for a domain other than the LAN one; its address is all that is compared.
  int other_domain = 0;
  const Case cases[] = {
      {"added by hand", nullptr, 0, lan_domain_, 6618},
      {"discovered", &other_domain, 7000, &other_domain, 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto record = std::make_shared<BelongingsRecordApple>();
    BelongingsRecord& peer = record->GetBelongingsRecord();
    peer.m_Name = "Hall";
    peer.m_Address = "192.0.2.9";
    peer.DomainHandle = c.domain;
    peer.m_Port = c.port;
    controller_->CheckLoginCode(record);
    // The controller writes the domain and port into the caller's record, so the record itself is
    // what is checked. A null domain becomes lan_domain_ and port 0 becomes 6618; values already
    // set stay.
    EXPECT_EQ(c.expected_domain, peer.DomainHandle);
    EXPECT_EQ(c.expected_port, peer.m_Port);
  }
}

TEST_F(MainWindowControllerTest, AReplyAfterTheControllerWentChangesNothing) {
  controller_->CheckLoginCode(record_);
  // The callback is taken before the controller goes, so it outlives it. When it runs, it and
  // anything it posts must notice that the controller is gone; otherwise this accepted login would
  // touch a destroyed object.
  CommandReceiverApple::Observer on_return = player_.ReturnOf("CheckLoginCode");
  controller_.reset();
  journal_.clear();
  std::thread executor([&] { on_return({{"Result", UiValue::Int32(0)}}, nullptr); });
  executor.join();
  interface_.RunAll();
  EXPECT_TRUE(journal_.empty());
}

TEST_F(MainWindowControllerTest, LostConnectThenOkGoesBackToTheListAndScansAgain) {
  StartPlaying();
  // Checkpoints other than 3 change nothing.
  std::thread player_thread([&] {
    controller_->OnQVSCheckPoint({{"CHECKPOINT", UiValue::Int32(2)}});
    controller_->OnQVSCheckPoint({{"CHECKPOINT", UiValue::Int32(3)}});
  });
  player_thread.join();
  // The checkpoints come from another thread, so work they post to the interface thread runs here,
  // before the journal is read. One sheet is expected: 2 shows none and 3 shows it.
  interface_.RunAll();
  ASSERT_EQ((Journal{"main: sheet Warning / Lost connect [OK|]"}), journal_);
  ASSERT_FALSE(player_.belongings_.IsScanning());
  journal_.clear();
  // 1 stands for the first button, here OK, and 0 for the second. The scan must not have begun
  // before this answer.
  main_window_.sheet_end(1);
  EXPECT_EQ((Journal{"peers: show list", "main: hide", "player: stop media", "modes: leave area",
                     "main: menu hide 39", "main: menu hide 40", "main: menu show 35",
                     "main: menu hide 34", "peers: clear"}),
            journal_);
  EXPECT_FALSE(flags_.isPlayed);
  EXPECT_TRUE(player_.belongings_.IsScanning());
  // The answer started a scan on the belongings, so it is ended here and does not run on into the
  // teardown.
  player_.belongings_.StopScan();
}

TEST_F(MainWindowControllerTest, ConfirmExitAnsweredNoChangesNothing) {
  StartPlaying();
  controller_->BackToSelectServer();
  EXPECT_EQ((Journal{"main: sheet Confirm exit / Do you really want to exit? [Yes|No]"}), journal_);
  journal_.clear();
  main_window_.sheet_end(0);
  EXPECT_TRUE(journal_.empty());
  EXPECT_TRUE(flags_.isPlayed);
  EXPECT_FALSE(player_.belongings_.IsScanning());

  // The fake still holds the sheet's callback after the first answer, so the same sheet can be
  // answered again, now with Yes.
  main_window_.sheet_end(1);
  EXPECT_TRUE(Journaled("peers: show list"));
  EXPECT_FALSE(flags_.isPlayed);
  player_.belongings_.StopScan();
}

TEST_F(MainWindowControllerTest, WebPagesOpenOnlyForAListedDottedAddress) {
  struct Case {
    const char* address;
    bool listed;
    bool default_page;
    void (MainWindowController::*action)();
    const char* opened;  // null: nothing
  };
  const Case cases[] = {
      {"192.0.2.2", true, true, &MainWindowController::WebConfig,
       "main: open http://192.0.2.2/remote/setup.html"},
      {"192.0.2.2", true, false, &MainWindowController::WebConfig,
       "main: open http://192.0.2.2/remote/admin.html"},
      {"192.0.2.2", true, true, &MainWindowController::WebRemote,
       "main: open http://192.0.2.2/remote"},
      {"192.0.2.2", false, true, &MainWindowController::WebRemote, nullptr},
      {"192.0.2.2@evil.example", true, true, &MainWindowController::WebConfig, nullptr},
      {"evil.example/x?", true, true, &MainWindowController::WebRemote, nullptr},
      {"192.0.2", true, true, &MainWindowController::WebRemote, nullptr},
      {"", true, true, &MainWindowController::WebRemote, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    record_->GetBelongingsRecord().m_Address = c.address;
    peer_list_.listed.clear();
    if (c.listed) peer_list_.listed.insert(c.address);
    flags_.isDefaultWebPage = c.default_page;
    journal_.clear();
    (controller_.get()->*c.action)();
    EXPECT_EQ(c.opened ? Journal{c.opened} : Journal{}, journal_);
  }
}

// Without a browser the user is told the page's address.
TEST_F(MainWindowControllerTest, APageThatNoBrowserOpensIsToldWithItsAddress) {
  peer_list_.listed.insert("192.0.2.2");
  main_window_.browser_opens = false;
  const std::string alert = std::string("main: alert ") + MainWindowController::kPageNotOpenedMessage +
                            " / " + MainWindowController::kPageNotOpenedText;
  controller_->WebRemote();
  controller_->WebConfig();
  EXPECT_EQ((Journal{"main: open http://192.0.2.2/remote", alert + "http://192.0.2.2/remote",
                     "main: open http://192.0.2.2/remote/setup.html",
                     alert + "http://192.0.2.2/remote/setup.html"}),
            journal_);
}

TEST_F(MainWindowControllerTest, TheSetupMenuAsksTheReceiverThenPopsUp) {
  controller_->SetupMenu();
  // The menu pops up right after both questions are issued, without waiting for answers, so a slow
  // receiver does not hold it back.
  EXPECT_EQ((Journal{"player: command GetOutputType", "player: command GetResolution",
                     "modes: marks", "main: setup menu"}),
            journal_);
  // The replies, while the menu is open, mark it.
  Reply("GetOutputType", {{"Type", UiValue::Int32(1)}, {"Res", UiValue::Int32(9)}});
  EXPECT_TRUE(main_window_.marked[MenuItem::k1080P_50HZ]);
}

TEST_F(MainWindowControllerTest, StatisticsSwitchWhenThePeerSheetCloses) {
  // With a sheet: the switch waits for its close.
  std::function<void()> close_sheet;
  MainWindowController::Services services;
  services.main_window = &main_window_;
  services.peer_list = &peer_list_;
  services.display_modes = &modes_;
  services.interface_thread = &interface_;
  services.notifications = &translator_;
  services.player = [this] { return &player_; };
  // The fixture's controller has no such service, so this test builds its own on the same fakes
  // and flags. The lambda keeps the closing callback so that the test decides when the sheet
  // closes.
  services.show_peer_properties = [&](const PeerRow& row, std::function<void()> closed) {
    journal_.push_back("peers: sheet " + row.name + " " + row.ip);
    close_sheet = closed;
  };
  MainWindowController::State state;
  state.flags = &flags_;
  state.auto_ratio = &auto_ratio_;
  state.current_ratio = &current_ratio_;
  state.lan_domain_handle = &lan_domain_;
  MainWindowController with_sheet(services, state);
  with_sheet.CurrentRecord(record_);
  with_sheet.CurrentRecordItem({"Salle", "192.0.2.2", "Desktop"});
  with_sheet.ShowInfo();
  // Opening the sheet sends no command. Each close flips m_bCalStat and sends the new value, so
  // the first gives 1 and the second 0.
  EXPECT_EQ((Journal{"peers: sheet Salle 192.0.2.2"}), journal_);
  close_sheet();
  EXPECT_TRUE(flags_.m_bCalStat);
  EXPECT_EQ("player: command QVS_Command_Cal_Statistics Cal_Statistics=1", journal_.back());
  with_sheet.ShowInfo();
  close_sheet();
  EXPECT_FALSE(flags_.m_bCalStat);
  EXPECT_EQ("player: command QVS_Command_Cal_Statistics Cal_Statistics=0", journal_.back());
}

TEST(AspectRatioTest, TheCapturedSizeGivesItsIndex) {
  struct Case {
    int width, height, index;
  };
  // The match allows for rounding: 1366x768 is not exactly 16:9 but still gives 4. A size of 0x0
  // must not fail on the division; it gives 2, as 4:3 does.
  const Case cases[] = {{1366, 768, 4}, {1280, 800, 3}, {1024, 768, 2}, {1920, 1200, 3},
                        {1920, 1080, 4}, {800, 600, 2},  {1440, 900, 3},  {0, 0, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.index, aspect_ratio::ForSize(c.width, c.height)) << c.width << "x" << c.height;
  }
}

TEST(AspectRatioTest, EachResolutionSuitsItsRatio) {
  // The position is the resolution index. 1 to 10 suit 16:9 (4); 11, 12 and 14 letter-box (2); 13,
  // which is 1280x800, 16:10 (3); and 15, which is 1366x768, 16:9 again. 0 and 16 lie just outside
  // the range and give 0, no ratio.
  const int expected[] = {0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 3, 2, 4, 0};
  for (int index = 0; index <= 16; ++index) {
    EXPECT_EQ(expected[index], aspect_ratio::SuitedToResolution(index)) << index;
  }
}

}  // namespace
