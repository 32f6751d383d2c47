// The built executable as a process of its own, as a user's desktop runs
// it: on a private Xorg (dummy driver) with a window manager and a private
// PulseAudio, against the receiver emulator on the second host, driven
// with xdotool through the keyboard as a user would, and ended by a signal
// with kill(pid, ...) or by its own Exit. Every road ends the process with
// status 0, leaves the screen's outputs as they were and lets a second
// launch start.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "tests/app/e2e/AppProcessFixture.h"

namespace {

const char kReceiverName[] = "Sala Riunioni";

class AppProcessExitNetnsTest : public AppProcessFixture {
 protected:
  AppProcessExitNetnsTest() : AppProcessFixture(kReceiverName) {}

  // The outputs as before the launch, and the one-instance lock gone with
  // the process: a second launch lists the receiver, and a desktop
  // session's end (SIGHUP) ends it.
  void ExpectTheScreenRestoredAndTheLockReleased() {
    EXPECT_EQ(outputs_before_, qvtest::OutputsOn(*xserver_));
    std::unique_ptr<qvtest::AppSession> second = Launch(QV_APP_BINARY, "second.log");
    EXPECT_TRUE(second->WaitForLog(std::string("Peer list: listed ") + kReceiverName, kWaitMs))
        << second->Log();
    EXPECT_NE(0u, TheWindow()) << "the second launch shows no receiver list";
    SignalAndWaitForTheEnd(*second, SIGHUP);
    ExpectACleanEnd(*second);
  }
};

TEST_F(AppProcessExitNetnsTest, ASignalWithTheMainWindowShownEndsTheProcess) {
  const unsigned long list = LaunchToTheList(QV_APP_BINARY, AccountSettings());
  ASSERT_NE(0u, list);
  ASSERT_NE(0u, LogIn(list));
  SignalAndWaitForTheEnd(*app_, SIGTERM);
  ExpectACleanEnd(*app_);
  EXPECT_NE(std::string::npos, app_->Log().find("Exit signal received"));
  ExpectTheScreenRestoredAndTheLockReleased();
}

TEST_F(AppProcessExitNetnsTest, CtrlCWhilePlayingEndsTheProcessAndTheStreams) {
  const unsigned long list = LaunchToTheList(QV_APP_BINARY, AccountSettings());
  ASSERT_NE(0u, list);
  const unsigned long main_window = LogIn(list);
  ASSERT_NE(0u, main_window);
  ASSERT_NO_FATAL_FAILURE(Play(main_window));
  SignalAndWaitForTheEnd(*app_, SIGINT);
  ExpectACleanEnd(*app_);
  const landisc::EmulatorEvents events = Events();
  EXPECT_EQ(events.Lines("stream_accepted").size(), events.Lines("stream_closed").size());
  ExpectTheScreenRestoredAndTheLockReleased();
}

// A product variant that offers extend mode (its own feature-set file),
// with extend mode stored: the accepted login code plugs the virtual
// monitor, the play shows it, and the exit unplugs it.
TEST_F(AppProcessExitNetnsTest, ASignalWhilePlayingInExtendModeUnplugsTheVirtualMonitor) {
  const unsigned long list = LaunchToTheList(
      QV_EXTEND_VARIANT_BINARY, AccountSettings("AutoSave=true\nExtendMode=true\nMirrorMain=false\n"));
  ASSERT_NE(0u, list);
  const unsigned long main_window = LogIn(list);
  ASSERT_NE(0u, main_window);
  ASSERT_TRUE(WaitFor([&] { return qvtest::OutputsOn(*xserver_).size() == 2; }))
      << "the virtual monitor was not plugged\n" << app_->Log();
  ASSERT_NO_FATAL_FAILURE(Play(main_window));
  SignalAndWaitForTheEnd(*app_, SIGTERM);
  ExpectACleanEnd(*app_);
  EXPECT_NE(std::string::npos, ReadFile(qvtest::AppSession::SettingsPath(dir_)).find("ExtendMode=true"));
  ExpectTheScreenRestoredAndTheLockReleased();
}

// The "+" sheet is open on the list when the signal comes.
TEST_F(AppProcessExitNetnsTest, ASignalWithTheAddSheetOpenEndsTheProcessCleanly) {
  ASSERT_NE(0u, LaunchToTheList(QV_APP_BINARY, AccountSettings()));
  // Past the table, the receivers' box, the code, Login, Play, Pause,
  // Resume and Stop.
  Keys("key --delay 80 Tab Tab Tab Tab Tab Tab Tab Tab space");
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows("--classname qvsender").size() == 2; }, 30000))
      << "the add sheet did not open";
  SignalAndWaitForTheEnd(*app_, SIGTERM);
  ExpectACleanEnd(*app_);
  ExpectTheScreenRestoredAndTheLockReleased();
}

// The list's Exit before any login: the stored settings are kept as the
// file has them, byte for byte.
TEST_F(AppProcessExitNetnsTest, TheListsExitBeforeTheLoginKeepsTheSettingsFile) {
  // As the settings store writes it: keys in order, one group.
  const std::string settings = AccountSettings("AspectRatio=2\nAutoAdj=true\nAutoSave=true\n");
  ASSERT_NE(0u, LaunchToTheList(QV_APP_BINARY, settings));
  // Exit is the last of the list's buttons: Shift+Tab wraps round to it.
  Keys("key --delay 80 shift+Tab space");
  ASSERT_TRUE(app_->WaitForAppExit(kWaitMs)) << app_->Log();
  ExpectACleanEnd(*app_);
  EXPECT_EQ(settings, ReadFile(qvtest::AppSession::SettingsPath(dir_)));
}

}  // namespace
