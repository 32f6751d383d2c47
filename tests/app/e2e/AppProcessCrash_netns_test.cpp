// The built executable killed with SIGKILL while an auto-adjusted play runs:
// nothing of its own runs, so the receiver's mode and the loopback device as
// the default sink and source stay behind. The next launch finds the record
// the killed run left in its state folder and puts the user's mode and
// devices back before anything else, and its own play then switches from
// the user's mode and restores it at its Stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/app/e2e/AppProcessFixture.h"

namespace {

const char kReceiverName[] = "Sala Grande";
// The receiver's 720p (resolution index 6), unlike the user's 1920x1080.
const char kReceiversMode[] = "1280x720+0+0";

class AppProcessCrashNetnsTest : public AppProcessFixture {
 protected:
  AppProcessCrashNetnsTest() : AppProcessFixture(kReceiverName, {"--resolution", "6"}) {}

  // Auto Adjust and Auto Save stored: the accepted login code turns it on.
  static std::string AutoAdjustSettings() { return AccountSettings("AutoAdj=true\nAutoSave=true\n"); }

  std::string RecordPath() const { return dir_ + "/state/qvsender/desktop-changes"; }

  std::string Outputs() const {
    std::string text;
    for (const std::string& line : qvtest::OutputsOn(*xserver_)) text += line + "\n";
    return text;
  }

  bool MainOutputShows(const std::string& geometry) const {
    const std::vector<std::string> outputs = qvtest::OutputsOn(*xserver_);
    return outputs.size() == 1 && outputs[0].find(" " + geometry + " ") != std::string::npos;
  }

  // The receiver's mode on the screen and the loopback device as both
  // defaults, as the play makes them.
  void ExpectThePlaysChanges() {
    EXPECT_TRUE(WaitFor([&] { return MainOutputShows(kReceiversMode); }, 30000))
        << Outputs() << app_->Log();
    EXPECT_EQ(qvtest::kLoopbackSink, PactlInfo("Default Sink"));
    EXPECT_EQ(qvtest::kLoopbackMonitor, PactlInfo("Default Source"));
  }

  void ExpectTheUsersDesktop() {
    EXPECT_EQ(outputs_before_, qvtest::OutputsOn(*xserver_));
    EXPECT_EQ(qvtest::kUserOutputSink, PactlInfo("Default Sink"));
    EXPECT_EQ(qvtest::kUserInputSource, PactlInfo("Default Source"));
  }

  // Stop is the second item of the main window's setup menu. The setup
  // button has the keyboard after Play: the play button, disabled while
  // the play starts, hands it on to the next control.
  void StopFromTheSetupMenu(unsigned long main_window) {
    ASSERT_NO_FATAL_FAILURE(Focus(main_window));
    Keys("key --delay 80 space");
    ASSERT_TRUE(WaitFor([&] { return VisibleWindows("--classname qvsender").size() >= 2; }, 30000))
        << "the setup menu did not open";
    Keys("key --delay 120 Down Down Return");
  }
};

TEST_F(AppProcessCrashNetnsTest, ARelaunchAfterSigkillPutsTheUsersModeAndSoundBack) {
  unsigned long list = LaunchToTheList(QV_APP_BINARY, AutoAdjustSettings());
  ASSERT_NE(0u, list);
  unsigned long main_window = LogIn(list);
  ASSERT_NE(0u, main_window);
  ASSERT_NO_FATAL_FAILURE(Play(main_window));
  ASSERT_NO_FATAL_FAILURE(ExpectThePlaysChanges());
  ASSERT_FALSE(HasFailure());

  const pid_t killed = app_->AppPid();
  ASSERT_GT(killed, 0);
  ASSERT_EQ(0, kill(killed, SIGKILL));
  ASSERT_TRUE(app_->WaitForAppExit(kExitBoundMs));
  const std::string killed_log = app_->Log();
  // Nothing of the killed run put anything back.
  ASSERT_TRUE(MainOutputShows(kReceiversMode));
  ASSERT_EQ(qvtest::kLoopbackSink, PactlInfo("Default Sink"));
  EXPECT_EQ(0, access(RecordPath().c_str(), F_OK)) << "the killed run left no record";

  // The relaunch repairs before the list shows, without a login.
  list = LaunchToTheList(QV_APP_BINARY, AutoAdjustSettings());
  ASSERT_NE(0u, list);
  ExpectTheUsersDesktop();
  const std::string relaunch_log = app_->Log();
  EXPECT_NE(std::string::npos, relaunch_log.find("put back the display mode")) << relaunch_log;
  EXPECT_NE(std::string::npos, relaunch_log.find("put back the default sound output")) << relaunch_log;
  EXPECT_NE(0, access(RecordPath().c_str(), F_OK)) << "the record outlived its repair";

  // The next play switches from the user's own mode, and its Stop puts it
  // back.
  main_window = LogIn(list);
  ASSERT_NE(0u, main_window);
  ASSERT_NO_FATAL_FAILURE(Play(main_window));
  ASSERT_NO_FATAL_FAILURE(ExpectThePlaysChanges());
  const std::string playing_log = app_->Log();
  EXPECT_NE(std::string::npos, playing_log.find("Resolution is not the same, change PC resolution")) << playing_log;
  EXPECT_EQ(std::string::npos, playing_log.find("Same resolution")) << playing_log;
  ASSERT_NO_FATAL_FAILURE(StopFromTheSetupMenu(main_window));
  EXPECT_TRUE(WaitFor([&] { return qvtest::OutputsOn(*xserver_) == outputs_before_; }, 30000))
      << Outputs() << app_->Log();
  ExpectTheUsersDesktop();

  SignalAndWaitForTheEnd(*app_, SIGTERM);
  ExpectACleanEnd(*app_);
  EXPECT_NE(0, access(RecordPath().c_str(), F_OK)) << "a clean end left a record";
  if (HasFailure()) std::fprintf(stderr, "the killed run's log:\n%s\n", killed_log.c_str());
}

}  // namespace
