// The application controller as the peer list and the core see it: the
// peer list's actions and the checkpoints reach the main window's
// controller, and an accepted login code loads the stored settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "app/bridges/BelongingsRecordApple.h"
#include "app/core/AppDelegate.h"
#include "app/core/MainWindowController.h"
#include "common/NotificationManager.h"
#include "platform/audio/FakeAudioDeviceSet.h"
#include "platform/camera/FakeCameraSystem.h"
#include "platform/vdd/SimulatedVirtualDisplayDriver.h"
#include "tests/app/core/FakeScreenList.h"
#include "tests/app/core/MainWindowFakes.h"
#include "tests/app/core/RecordingViews.h"

namespace {

// The fakes live in the fixture while each test builds the application as a local, so the
// application goes before the objects it points to. journal_ and center_ are declared first
// because later members are built with their addresses.
class AppDelegateMainWindowTest : public ::testing::Test {
 protected:
  // The account name and password are stored for every test here. The info sheet stays out of the
  // services; the one test that opens it adds it before building the application.
  AppDelegateMainWindowTest() {
    services_.main_window = &main_window_;
    services_.peer_list = &peer_list_view_;
    services_.peer_edit_sheet = &peer_sheet_;
    services_.display_driver = &driver_;
    services_.screens = &screens_;
    services_.interface_timer = &timer_;
    services_.settings = &settings_;
    services_.credentials = &credentials_;
    services_.interface_thread = &interface_;
    services_.notifications = &translator_;
    services_.cameras = &cameras_;
    services_.sound = &sound_;
    // Ownership passes to the caller. player_ keeps a bare pointer so a test can reach the player,
    // which is valid only from Launch until the exit frees it.
    services_.make_player = [this] {
      auto player = std::make_unique<RecordingPlayer>(&journal_, &center_);
      player_ = player.get();
      return player;
    };
    services_.peer_list_control = &peer_list_;
    services_.display_modes = &modes_;
    settings_.values["LanAccountName"] = "lanuser";
    credentials_.secrets["LanAccountPassword"] = "s3cret";
  }
  // Matches a whole line wherever it stands, so it says nothing about order; a test that depends
  // on order compares journal_ itself.
  bool Journaled(const std::string& line) const {
    return std::find(journal_.begin(), journal_.end(), line) != journal_.end();
  }

  Journal journal_;
  NotificationManager center_;
  NotificationTranslatorApple translator_{&center_};
  RecordingMainWindow main_window_{&journal_};
  RecordingPeerList peer_list_view_{&journal_};
  RecordingPeerEditSheet peer_sheet_;
  RecordingPeerEditSheet info_sheet_;
  ManualInterfaceTimer timer_;
  qvplatform::SimulatedVirtualDisplayDriver driver_;
  FakeScreenList screens_;
  FakePeerListControl peer_list_{&journal_};
  FakeDisplayModes modes_{&journal_};
  MemorySettings settings_;
  MemoryCredentials credentials_;
  LockedInterfaceThread interface_;
  qvplatform::FakeCameraSystem cameras_;
  qvplatform::FakeAudioDeviceSet sound_;
  AppDelegate::Services services_;
  RecordingPlayer* player_ = nullptr;
};

TEST_F(AppDelegateMainWindowTest, ThePeerListsActionsReachTheMainWindow) {
  AppDelegate app(services_);
  app.Launch();
  ASSERT_NE(nullptr, app.main_window_controller());
  // The calls go through the interface the peer list uses, not through the application's own type.
  PeerListActions& actions = app;
  auto record = std::make_shared<BelongingsRecordApple>();
  record->GetBelongingsRecord().m_Address = "192.0.2.2";
  actions.CurrentRecord(record);
  EXPECT_EQ(record, app.main_window_controller()->current_record());

  // The first run stores "AutoSave" once the code is accepted.
  actions.CheckLoginCode(record);
  // The player keeps the observer that was sent along with the command. Calling it plays the part
  // of the answer coming back.
  CommandReceiverApple::Observer on_return = player_->ReturnOf("CheckLoginCode");
  ASSERT_TRUE(on_return);
  // The answer arrives on a thread other than the interface thread. Joining first makes sure its
  // work is queued before RunAll carries it out on the test's thread.
  std::thread executor([&] { on_return({}, nullptr); });
  executor.join();
  interface_.RunAll();
  EXPECT_TRUE(Journaled("peers: hide list"));
  EXPECT_TRUE(Journaled("main: show"));
  EXPECT_EQ("false", settings_.values["AutoSave"]);

  // Reports are not held back in this test, so isPlayed can be checked right after the call,
  // without another RunAll. Pause and resume change isPaused, while stop clears isPlayed.
  actions.PlayPeerMedia(record);
  EXPECT_TRUE(app.flags().isPlayed);
  EXPECT_TRUE(Journaled("player: play 192.0.2.2:6618"));
  actions.SuspendPeerMedia();
  EXPECT_TRUE(app.flags().isPaused);
  actions.ResumePeerMedia();
  EXPECT_FALSE(app.flags().isPaused);
  actions.StopPeerMedia();
  EXPECT_FALSE(app.flags().isPlayed);

  actions.GetResolution(record);
  EXPECT_TRUE(Journaled("player: command GetResolution"));
}

TEST_F(AppDelegateMainWindowTest, CheckpointThreeFromThePlayerShowsLostConnect) {
  AppDelegate app(services_);
  app.Launch();
  // The checkpoint is posted from a second thread, as a player would do it, and the sheet is
  // checked after RunAll has run the queued work.
  std::thread player_thread([&] {
    translator_.PostNotification("Notification_CheckPoints", {{"CHECKPOINT", UiValue::Int32(3)}});
  });
  player_thread.join();
  interface_.RunAll();
  EXPECT_TRUE(Journaled("main: sheet Warning / Lost connect [OK|]"));
}

// The show-info sheet returns at once; the statistics switch when it
// closes, and not at all when it closes after the exit freed the core.
TEST_F(AppDelegateMainWindowTest, TheInfoSheetSwitchesTheStatisticsWhenItClosesButNotAfterTheExit) {
  services_.peer_info_sheet = &info_sheet_;
  AppDelegate app(services_);
  app.Launch();
  auto record = std::make_shared<BelongingsRecordApple>();
  record->GetBelongingsRecord().m_Address = "192.0.2.2";
  app.CurrentRecord(record);
  // The name given here, "Room", is the one the info form must show below.
  app.CurrentRecordItem({"Room", "192.0.2.2", "Desktop"});
  MainWindowController& main_window = *app.main_window_controller();
  const std::string statistics_on = "player: command QVS_Command_Cal_Statistics Cal_Statistics=1";
  main_window.ShowInfo();
  ASSERT_TRUE(info_sheet_.open);
  EXPECT_EQ("Room", info_sheet_.info_form.name);
  EXPECT_FALSE(Journaled(statistics_on));
  info_sheet_.controller->cancel();
  EXPECT_TRUE(Journaled(statistics_on));
  EXPECT_TRUE(app.flags().m_bCalStat);

  // The second sheet is left open across the exit, so its closing finds no player to command.
  main_window.ShowInfo();
  app.ExitApp();
  // The exit writes its own stop lines. Clearing them here means that a line found later can only
  // come from closing the sheet.
  journal_.clear();
  info_sheet_.controller->done();
  EXPECT_FALSE(info_sheet_.open);
  EXPECT_TRUE(journal_.empty());
  EXPECT_TRUE(app.flags().m_bCalStat);
}

// The exit while a stop is still ending (its report not yet back on the
// interface thread): the core is stopped and freed at once, without
// waiting for that report.
TEST_F(AppDelegateMainWindowTest, AnExitWhileAStopEndsFreesTheCoreWithoutWaitingForIt) {
  AppDelegate app(services_);
  app.Launch();
  // This can be set only after Launch, because player_ is null until the factory has run. The play
  // report is then delivered by hand, and the stop report stays held.
  player_->hold_reports = true;
  auto record = std::make_shared<BelongingsRecordApple>();
  app.PlayPeerMedia(record);
  player_->RunHeldReports();
  ASSERT_TRUE(app.flags().isPlayed);
  app.StopPeerMedia();
  ASSERT_FALSE(player_->held_reports.empty());
  journal_.clear();
  app.ExitApp();
  // The journal was cleared after the first stop, so "stop media" here is the exit's own.
  // Comparing the whole journal also proves the order: the player goes last.
  EXPECT_EQ((Journal{"player: stop media", "player: stop service", "player: gone"}), journal_);
  EXPECT_EQ(nullptr, app.player());
  app.PlayPeerMedia(record);  // nothing is left to play with
  EXPECT_EQ(3u, journal_.size());
}

}  // namespace
