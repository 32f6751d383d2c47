/*
 * Runs the application controller against in-memory fakes and checks what it does to the views,
 * the settings store and the core. The fakes share one journal, so a test can compare the order of
 * steps across windows, player and core options. Work for the interface thread waits in a queue
 * until a test calls RunAll, and timers wait for FireAll, which puts each test in charge of
 * timing. The tests follow a run from Launch through login status, scan reports and CheckAutoSave
 * to ExitApp, where the settings are stored or left alone.
 */
#include "app/core/AppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "QVPlayer/QVPeerTracer.h"
#include "app/core/PeerListWindowController.h"
#include "common/NotificationManager.h"
#include "platform/audio/FakeAudioDeviceSet.h"
#include "platform/camera/FakeCameraSystem.h"
#include "platform/vdd/SimulatedVirtualDisplayDriver.h"
#include "tests/app/core/FakeScreenList.h"
#include "tests/app/core/RecordingViews.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

// Members are destroyed in reverse order, so the listeners and the translator go before the
// notification center they were given. Tests that build several applications share these fakes and
// have to reset them between runs.
class AppDelegateTest : public ::testing::Test {
 protected:
  // The devices are set up before any launch because the launch fills the pop-ups from them. The
  // default input is chosen explicitly, which gives the "Default (Built-in Microphone)" entry; the
  // speakers are an output and must not appear among the microphones. No account is stored here,
  // since several tests are about its absence.
  AppDelegateTest() {
    cameras_.AddCamera("/dev/video0", "Integrated Camera");
    cameras_.AddCamera("/dev/video2", "USB Camera");
    sound_.AddDevice({"mic", "Built-in Microphone", qvplatform::AudioDirection::Input, 2, 48000});
    sound_.AddDevice({"spk", "Speakers", qvplatform::AudioDirection::Output, 2, 48000});
    sound_.SetDefaultDevice(qvplatform::AudioDirection::Input, "mic");
    services_.main_window = &main_window_;
    services_.peer_list = &peer_list_;
    services_.peer_edit_sheet = &peer_sheet_;
    services_.interface_timer = &timer_;
    services_.settings = &settings_;
    services_.credentials = &credentials_;
    services_.interface_thread = &interface_;
    services_.notifications = &translator_;
    services_.cameras = &cameras_;
    services_.sound = &sound_;
    services_.display_driver = &driver_;
    services_.screens = &screens_;
    // Journals the making of the player as well, so the launch test can place it between opening
    // the peer list and posting the account. The application owns the player; player_ is only a
    // way in for the tests and dangles once the player is gone.
    services_.make_player = [this] {
      journal_.push_back("player: made");
      auto player = std::make_unique<RecordingPlayer>(&journal_, &center_);
      player_ = player.get();
      return player;
    };
    // Each listener writes the postings of one option to the shared journal as "core: name value".
    // An option missing from this list leaves no trace there, so a new one must be added before a
    // test can expect it or rule it out.
    for (const char* name : {"QV_Feature_Video_FPS", "QV_Desktop_UserName", "QV_Desktop_Password",
                             "QV_Desktop_Auto_Adjust", "QV_Desktop_Extended",
                             "QV_Desktop_MirrorMain", "QV_Desktop_MirrorArea",
                             "QV_Cam_Config_Video_Source"}) {
      listeners_.push_back(std::make_unique<CoreListener>(&center_, name, &journal_));
    }
  }

  // Stores both halves of the account: the name in the settings, the password in the credentials.
  // Call it before Launch, which is when the login is made.
  void SetAccount() {
    settings_.values["LanAccountName"] = "lanuser";
    credentials_.secrets["LanAccountPassword"] = "s3cret";
  }
  // Looks for one exact line anywhere in the journal, so a false result also covers a line that
  // differs by a single character.
  bool Journaled(const std::string& line) {
    return std::find(journal_.begin(), journal_.end(), line) != journal_.end();
  }

  Journal journal_;
  NotificationManager center_;
  NotificationTranslatorApple translator_{&center_};
  RecordingMainWindow main_window_{&journal_};
  RecordingPeerList peer_list_{&journal_};
  RecordingPeerEditSheet peer_sheet_;
  ManualInterfaceTimer timer_;
  MemorySettings settings_;
  MemoryCredentials credentials_;
  QueuedInterfaceThread interface_;
  qvplatform::FakeCameraSystem cameras_;
  qvplatform::FakeAudioDeviceSet sound_;
  qvplatform::SimulatedVirtualDisplayDriver driver_;
  FakeScreenList screens_;
  std::vector<std::unique_ptr<CoreListener>> listeners_;
  AppDelegate::Services services_;
  RecordingPlayer* player_ = nullptr;
};

// The whole journal is compared, so an added, missing or moved step fails the test. The order
// carries meaning: the account options are posted before the login, and the login needs the player
// made just before them.
TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrder) {
  SetAccount();
  AppDelegate app(services_);
  app.Launch();
  const Journal expected = {
      "main: hide",
      "main: centre",
      "main: video devices, selected Default (Integrated Camera)",
      "main: audio devices, selected Default (Built-in Microphone)",
      "main: logo Company_Logo.png",
      "main: title Pravelin",
      "peers: show Pravelin",
      "player: made",
      "core: QV_Desktop_UserName lanuser",
      "core: QV_Desktop_Password s3cret",
      "player: login LiveDomain_Lan lanuser s3cret QV_Notification_LanDomain_Status_Changed",
      "core: QV_Feature_Video_FPS 0",
      "main: menu hide 0",  // extend mode
      "main: menu hide 6",  // web setup
      "main: menu hide 1",  // mirror extend: one screen
      "main: escape monitor",
  };
  EXPECT_EQ(expected, journal_);
  // The command must have exactly one handler, and dispatching it must succeed while leaving the
  // results empty.
  EXPECT_EQ(1, player_->commands_.CountCommandHandlers("LinuxSend"));
  QVObjMap arguments, results;
  EXPECT_TRUE(player_->commands_.Dispatch("LinuxSend", arguments, results));
  EXPECT_TRUE(results.empty());
  // The default entry comes first and the cameras follow, so a camera's index in the pop-up is one
  // more than its place in the list: "USB Camera", the second camera, is entry 2.
  EXPECT_EQ((std::vector<std::string>{"Default (Integrated Camera)", "Integrated Camera",
                                      "USB Camera"}),
            main_window_.video_titles);
  EXPECT_EQ((std::vector<std::string>{"Default (Built-in Microphone)", "Built-in Microphone"}),
            main_window_.audio_titles);
  EXPECT_TRUE(peer_list_.notice.empty());
}

TEST_F(AppDelegateTest, WithoutACameraTheSoundPopUpIsStillFilled) {
  // Both cameras go before the launch, which is when the pop-ups are filled. An empty camera list
  // must not end that step early, or the microphones would be missing too.
  cameras_.RemoveCamera("/dev/video0");
  cameras_.RemoveCamera("/dev/video2");
  AppDelegate app(services_);
  app.Launch();
  EXPECT_FALSE(Journaled("main: video devices, selected Default (Integrated Camera)"));
  EXPECT_TRUE(main_window_.video_titles.empty());
  EXPECT_EQ((std::vector<std::string>{"Default (Built-in Microphone)", "Built-in Microphone"}),
            main_window_.audio_titles);
}

TEST_F(AppDelegateTest, EscapeLeavesAreaModeAndTheDriverIsLeftAloneWhileExtendModeIsNotAllowed) {
  AppDelegate app(services_);
  app.Launch();
  // Area mode is entered first and its postings cleared, so the journal then holds what Escape
  // alone causes: one posting that turns the area off.
  app.display_modes().SetMirrorArea();
  journal_.clear();
  main_window_.escape();
  EXPECT_FALSE(app.display_modes().IsMirrorSpecificArea());
  EXPECT_EQ((Journal{"core: QV_Desktop_MirrorArea false"}), journal_);
  // Extend mode is recorded as chosen, yet neither choosing it nor exiting may call the display
  // driver.
  app.display_modes().SetExtendMode();
  app.ExitApp();
  EXPECT_TRUE(driver_.calls().empty());
  EXPECT_TRUE(app.extend());
}

// The notice names what is missing: the name setting, the keyring's
// password, or both.
TEST_F(AppDelegateTest, WithoutAnAccountThePeerListSaysWhatIsMissingAndNothingLogsIn) {
  // A null name or password means the entry is not stored at all, an empty string that it is
  // stored without content. Both must lead to the same notice.
  struct Case {
    const char* what;
    const char* name;
    const char* password;
    const char* notice;
  };
  const Case cases[] = {
      {"no name", nullptr, "s3cret", AppDelegate::kMissingAccountNameNotice},
      {"empty name", "", "s3cret", AppDelegate::kMissingAccountNameNotice},
      {"no keychain item", "lanuser", nullptr, AppDelegate::kMissingAccountPasswordNotice},
      {"empty password", "lanuser", "", AppDelegate::kMissingAccountPasswordNotice},
      {"neither", nullptr, nullptr, AppDelegate::kMissingAccountNotice},
      {"empty name, empty password", "", "", AppDelegate::kMissingAccountNotice},
  };
  for (const Case& c : cases) {
    // The cases share the fixture's stores and journal, so what the previous case left is removed
    // before the next application is built.
    journal_.clear();
    settings_.values.clear();
    credentials_.secrets.clear();
    if (c.name) settings_.values["LanAccountName"] = c.name;
    if (c.password) credentials_.secrets["LanAccountPassword"] = c.password;
    AppDelegate app(services_);
    app.Launch();
    EXPECT_FALSE(app.HasAccount()) << c.what;
    EXPECT_EQ(c.notice, peer_list_.notice) << c.what;
    // Searches for parts of lines, so a login or a posted user name is caught whatever values it
    // carries.
    for (const std::string& line : journal_) {
      EXPECT_EQ(std::string::npos, line.find("player: login")) << c.what;
      EXPECT_EQ(std::string::npos, line.find("QV_Desktop_UserName")) << c.what;
    }
  }
}

// The launch opens the peer list, and the player's scan reports reach it
// on the interface thread until the application goes.
TEST_F(AppDelegateTest, ScanReportsReachThePeerListOnTheInterfaceThread) {
  SetAccount();
  auto app = std::make_unique<AppDelegate>(services_);
  app->Launch();
  ASSERT_NE(nullptr, app->peer_list_controller());
  EXPECT_EQ(app->peer_list_controller(), peer_list_.controller);
  EXPECT_EQ("Pravelin Company_Logo.png 1.2.5", peer_list_.app_info);
  BelongingsRecord peer;
  // The name holds a two-byte UTF-8 letter, which must reach the row unchanged.
  peer.m_Name = "Salle de r\xC3\xA9union";
  peer.m_Address = "192.0.2.2";
  peer.m_CommWay = 1;
  peer.m_DiscoveringState = 1;
  peer.m_SupportedFeatures = 3;
  // The same peer is reported twice before the queue runs, and the list must still end up with one
  // row.
  player_->belongings_.SignalPeer(nullptr, 0, peer);
  player_->belongings_.SignalPeer(nullptr, 0, peer);
  EXPECT_TRUE(peer_list_.rows.empty());  // nothing until the interface thread runs
  interface_.RunAll();
  EXPECT_EQ(std::vector<std::string>{"Salle de r\xC3\xA9union 192.0.2.2 Desktop"}, peer_list_.rows);
  EXPECT_TRUE(app->peer_list_controller()->IsListedAddress("192.0.2.2"));

  // This report for a new address is still queued when the application is destroyed. Running the
  // queue afterwards must neither touch the destroyed controller nor add a row, so the count stays
  // at 1.
  peer.m_Address = "192.0.2.3";
  player_->belongings_.SignalPeer(nullptr, 0, peer);
  app.reset();
  interface_.RunAll();  // posted before the application went: dropped
  EXPECT_EQ(1u, peer_list_.rows.size());
}

// "Device scan fail" says why no receiver was found: nothing without an
// account (the list says so already), the port when another program holds
// it, and the network only when the scan ran and nobody answered.
TEST_F(AppDelegateTest, TheScanFailAlertNamesWhyNoReceiverWasFound) {
  struct Case {
    const char* what;
    bool account;
    bool port_taken;
    std::vector<std::string> alerts;
  };
  // The expected alerts are built as message, colon and explanation, so the cases differ only in
  // the explanation.
  const std::string fail = std::string(PeerListWindowController::kScanFailMessage) + ": ";
  const Case cases[] = {
      {"no account", false, false, {}},
      {"the reply port taken", true, true, {fail + AppDelegate::kScanPortTakenText}},
      {"nobody answered", true, false, {fail + PeerListWindowController::kScanFailInformative}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.values.clear();
    credentials_.secrets.clear();
    peer_list_.alerts.clear();
    if (c.account) SetAccount();
    AppDelegate app(services_);
    app.Launch();
    // The taken port is reported as a scan result without a peer. The queue runs before the timer
    // fires, because the alert can name the port only if the report has already arrived.
    if (c.port_taken) {
      BelongingsRecord no_peer;
      no_peer.m_DiscoveringState = QVPeerTracer::kNoPeer;
      player_->belongings_.SignalPeer(nullptr, QVPeerTracer::kScanPortTaken, no_peer);
      interface_.RunAll();
    }
    timer_.FireAll();
    EXPECT_EQ(c.alerts, peer_list_.alerts);
    EXPECT_TRUE(peer_list_.rows.empty());
  }
}

TEST_F(AppDelegateTest, TheLanStatusStartsAndStopsScanning) {
  SetAccount();
  AppDelegate app(services_);
  app.Launch();
  // Posts the status as a 32-bit integer and runs the queue, so the scanner's state can be checked
  // as soon as the helper returns.
  auto status = [&](int32_t state) {
    QVObjMap data;
    data["STATE"] = QVObj(state);
    center_.PostNotification(AppDelegate::kLanStatusNotification, data);
    interface_.RunAll();
  };
  // State 1 starts the scan, state 2 leaves it running and state 3 stops it. The states are sent
  // in this order because the last check means something only while a scan is running.
  status(1);
  EXPECT_TRUE(player_->belongings_.IsScanning());
  status(2);
  EXPECT_TRUE(player_->belongings_.IsScanning());
  status(3);
  EXPECT_FALSE(player_->belongings_.IsScanning());
}

TEST_F(AppDelegateTest, FirstRunStoresAutoSaveOffAndLoadsNothing) {
  AppDelegate app(services_);
  app.Launch();
  journal_.clear();
  // With nothing stored, the check writes "AutoSave" alone and syncs once. The launch journal was
  // cleared before it, so the empty journal shows that no option was posted to the core.
  app.CheckAutoSave();
  EXPECT_EQ("false", settings_.values["AutoSave"]);
  EXPECT_EQ(1u, settings_.values.size());
  EXPECT_EQ(1, settings_.syncs);
  EXPECT_TRUE(journal_.empty());
}

// Without a feature-set file extend mode is not offered: a stored one is
// Mirror Main (the file that offers it: AppDelegateFeatureSet_test).
TEST_F(AppDelegateTest, StoredSettingsArePostedOncePerRunAndUnlockNoExtendMode) {
  // The stored pair asks for extend mode with Mirror Main off. As extend mode is not offered, both
  // are turned round: Extended is posted as false and MirrorMain as true. The aspect ratio 3 is
  // within 1 to 4 and is taken as stored.
  settings_.values = {{"AutoSave", "true"}, {"AutoAdj", "true"},  {"ExtendMode", "true"},
                      {"MirrorMain", "false"}, {"AutoRatio", "false"}, {"AspectRatio", "3"}};
  AppDelegate app(services_);
  app.Launch();
  journal_.clear();
  app.CheckAutoSave();
  const Journal expected = {"core: QV_Desktop_Auto_Adjust true", "core: QV_Desktop_Extended false",
                            "core: QV_Desktop_MirrorMain true"};
  EXPECT_EQ(expected, journal_);
  EXPECT_FALSE(app.extend());
  EXPECT_TRUE(app.GetMirrorMain());
  EXPECT_TRUE(driver_.calls().empty());
  EXPECT_EQ(3, app.current_ratio());
  journal_.clear();
  app.CheckAutoSave();  // a second accepted login code loads nothing again
  EXPECT_TRUE(journal_.empty());
}

TEST_F(AppDelegateTest, BadStoredValuesLeaveTheLaunchValues) {
  // A number outside 1 to 4 is reported; what is no number is the store's
  // to report, and nothing here calls it a number.
  const struct {
    const char* stored;
    const char* reported;  // null: nothing about the aspect ratio
  } ratios[] = {{"9", "Stored aspect ratio 9 is not 1 to 4; ignored"},
                {"0", "Stored aspect ratio 0 is not 1 to 4; ignored"},
                {"seven", nullptr}};
  for (const auto& c : ratios) {
    SCOPED_TRACE(c.stored);
    settings_.values = {{"AutoSave", "true"}, {"AspectRatio", c.stored}};
    AppDelegate app(services_);
    app.Launch();
    // The capture starts after the launch, so it holds what CheckAutoSave logs and not the
    // launch's own messages.
    LogCapture log;
    app.CheckAutoSave();
    EXPECT_EQ(0, app.current_ratio());
    if (c.reported) {
      EXPECT_TRUE(log.Contains(c.reported)) << log.Text();
    } else {
      // The first letter is left out so that the search finds the words with a capital or a small
      // "a".
      EXPECT_FALSE(log.Contains("spect ratio")) << log.Text();
    }
  }
  // A store that cannot be read must count for nothing, even though its values would turn on auto
  // save and extend mode.
  settings_.readable = false;
  settings_.values = {{"AutoSave", "true"}, {"ExtendMode", "true"}};
  AppDelegate app(services_);
  app.Launch();
  app.CheckAutoSave();
  EXPECT_FALSE(app.extend());
  EXPECT_FALSE(app.GetAutoSave());
}

// A settings file that could not be read: the user is told so once (the
// account it may hold included), nothing logs in, and the exit leaves the
// file as it was.
TEST_F(AppDelegateTest, AnUnreadableSettingsFileIsToldOnceAndLeftAsItIs) {
  SetAccount();
  settings_.readable = false;
  // A copy taken before the launch, to compare with what the store holds after the exit.
  const std::map<std::string, std::string> before = settings_.values;
  AppDelegate app(services_);
  app.Launch();
  EXPECT_EQ(std::string(AppDelegate::kUnreadableSettingsNotice) + "memory", peer_list_.notice);
  EXPECT_FALSE(Journaled("player: login LiveDomain_Lan lanuser s3cret "
                         "QV_Notification_LanDomain_Status_Changed"));
  // Loading, switching auto save and exiting are the steps that could write to the store. None of
  // them may sync or change a value while it is unreadable.
  app.CheckAutoSave();
  app.SwitchAutoSave();
  app.ExitApp();
  EXPECT_EQ(0, settings_.syncs);
  EXPECT_EQ(before, settings_.values);
}

TEST_F(AppDelegateTest, ExitWithAutoSaveOffRemovesEveryKeyAndStopsTheCoreFirst) {
  settings_.values = {{"AutoSave", "true"},   {"AutoAdj", "true"},  {"ExtendMode", "true"},
                      {"MirrorMain", "true"}, {"AutoRatio", "true"}, {"AspectRatio", "2"}};
  AppDelegate app(services_);
  app.Launch();
  // The stored settings are loaded first, so auto save is on and then turned off by the user. The
  // exit must remove the five other keys and keep "AutoSave" as "false", which tells the next run
  // that this is no first run.
  app.CheckAutoSave();
  app.AutoSaveOff();
  journal_.clear();
  app.ExitApp();
  EXPECT_EQ((std::map<std::string, std::string>{{"AutoSave", "false"}}), settings_.values);
  EXPECT_EQ((Journal{"player: stop media", "player: stop service", "player: gone"}), journal_);
  app.ExitApp();  // a second exit (a signal after the window closed) does nothing
  EXPECT_EQ(3u, journal_.size());
}

// Auto Save's state is read at launch: an exit before any login (the
// list's Exit, its close, a signal) keeps the stored settings as they are,
// not the launch values in their place.
TEST_F(AppDelegateTest, AnExitBeforeTheLoginKeepsTheStoredSettings) {
  // The stored values differ from the launch values, so overwriting them would show: the aspect
  // ratio is 2 here, while an application that has loaded nothing would store 0. CheckAutoSave is
  // left out on purpose, as it stands for the accepted login.
  const std::map<std::string, std::string> stored = {
      {"AutoSave", "true"}, {"AutoAdj", "true"}, {"AspectRatio", "2"}, {"LanAccountName", "lanuser"}};
  settings_.values = stored;
  AppDelegate app(services_);
  app.Launch();
  EXPECT_TRUE(app.GetAutoSave());
  EXPECT_EQ("Auto Save ON", main_window_.titles[MenuItem::kAutoSave]);
  app.ExitApp();
  EXPECT_EQ(stored, settings_.values);
}

TEST_F(AppDelegateTest, ExitWithAutoSaveOnStoresTheCurrentSettings) {
  AppDelegate app(services_);
  app.Launch();
  app.SwitchAutoSave();
  EXPECT_EQ("Auto Save ON", main_window_.titles[MenuItem::kAutoSave]);
  EXPECT_TRUE(main_window_.marked[MenuItem::kAutoSave]);
  app.ExitApp();
  // Nothing was loaded, so these are the launch values: Mirror Main and automatic ratio on, the
  // rest off, aspect ratio 0. The switch accounts for "AutoSave" being "true".
  const std::map<std::string, std::string> expected = {
      {"AutoSave", "true"},  {"AutoAdj", "false"},  {"ExtendMode", "false"},
      {"MirrorMain", "true"}, {"AutoRatio", "true"}, {"AspectRatio", "0"}};
  EXPECT_EQ(expected, settings_.values);
}

// However auto save was chosen (the switch, the On and Off items, or the
// stored setting of an earlier run), the switch's title and every mark say
// the same.
TEST_F(AppDelegateTest, EveryAutoSaveItemShowsTheChoiceHoweverItWasMade) {
  // Checks the title and three marks together. The switch and the On item are marked when auto
  // save is on, the Off item when it is off, so On and Off can never both be marked.
  auto expect_shown = [this](bool on, const char* what) {
    EXPECT_EQ(on ? "Auto Save ON" : "Auto Save OFF", main_window_.titles[MenuItem::kAutoSave]) << what;
    EXPECT_EQ(on, main_window_.marked[MenuItem::kAutoSave]) << what;
    EXPECT_EQ(on, main_window_.marked[MenuItem::kAutoSaveOn]) << what;
    EXPECT_EQ(!on, main_window_.marked[MenuItem::kAutoSaveOff]) << what;
  };
  {
    // This run has its own scope, so the first application is gone before the second starts. Its
    // exit stores "AutoSave" as "true", the setting the second run has to show.
    AppDelegate app(services_);
    app.Launch();
    app.AutoSaveOn();
    expect_shown(true, "Auto Save On");
    app.AutoSaveOff();
    expect_shown(false, "Auto Save Off");
    app.SwitchAutoSave();
    expect_shown(true, "the switch");
    app.ExitApp();
  }
  // Without this the titles and marks of the first run would still be there, and the last check
  // would pass even if the second run showed nothing.
  main_window_.titles.clear();
  main_window_.marked.clear();
  AppDelegate relaunched(services_);
  relaunched.Launch();
  relaunched.CheckAutoSave();
  expect_shown(true, "the stored setting");
}

TEST_F(AppDelegateTest, TheDefaultCameraEntryPostsTheCamerasOwnName) {
  AppDelegate app(services_);
  app.Launch();
  journal_.clear();
  // Entry 0 carries a title made for the pop-up, which the core could not match to a camera, so
  // the name inside the brackets is posted. Entry 2 already has the camera's own name, which is
  // posted as it is.
  app.VideoSourceSelectionChanged(0, "Default (Integrated Camera)");
  app.VideoSourceSelectionChanged(2, "USB Camera");
  EXPECT_EQ((Journal{"core: QV_Cam_Config_Video_Source Integrated Camera",
                     "core: QV_Cam_Config_Video_Source USB Camera"}),
            journal_);
}

}  // namespace
