// The built executable as a process of its own against a receiver that
// stops answering: logged in, the receiver is stopped (kill -STOP; its
// kernel still takes the connection and the request), and Play is pressed
// with Auto Adjust on, so the play switches the screen to the receiver's
// 720p and then waits for the receiver's answer. A Stop ends that play at
// once, and so does an exit signal the process; either way the screen's
// mode is the user's again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "tests/app/e2e/AppProcessFixture.h"
#include "tests/support/XrandrOutputs.h"

namespace {

const char kStoppedReceiverName[] = "Aula Magna";
// The receiver's resolution index of 1280 x 720, which the screen is not in.
const char kReceiverResolution[] = "6";
// A stopped receiver holds a play for the 15 s that the sender waits for its
// answer unless the stop cuts the wait. A cut wait ends in well under a
// second on an idle machine, but the end of a process under the sanitizers
// on a loaded one (the exit road, the mode put back, the leak check) was
// seen to take a second: the play must end, and the process, within a
// third of that answer bound, which a wait that ran its course never does.
constexpr double kAnswerBoundSeconds = 15;
constexpr double kStopBoundSeconds = kAnswerBoundSeconds / 3;
constexpr int kSignalBoundMs = static_cast<int>(kStopBoundSeconds * 1000);
constexpr int kRestoreWaitMs = 10000;

// The time stamp, in seconds, of the first line of `log` that holds `text`;
// below 0 when there is none.
double StampOf(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  if (at == std::string::npos) return -1;
  const size_t line = log.rfind('\n', at);
  const std::string head = log.substr(line == std::string::npos ? 0 : line + 1, at);
  std::smatch stamp;
  if (!std::regex_search(head, stamp, std::regex("^\\[([0-9]+):([0-9]{3})\\]"))) return -1;
  return std::stod(stamp[1]) + std::stod(stamp[2]) / 1000;
}

class AppProcessStoppedReceiverNetnsTest : public AppProcessFixture {
 protected:
  AppProcessStoppedReceiverNetnsTest() : AppProcessFixture(kStoppedReceiverName, {"--resolution", kReceiverResolution}) {}

  void TearDown() override {
    if (receiver_stopped_) kill(emulator_->pid(), SIGCONT);
    AppProcessFixture::TearDown();
  }

  // Logs in with Auto Adjust stored on, stops the receiver and presses
  // Play; returns once the play has switched the screen's mode and waits
  // for the receiver's answer.
  void PlayToAStoppedReceiver() {
    const unsigned long list = LaunchToTheList(QV_APP_BINARY, AccountSettings("AutoAdj=true\nAutoSave=true\n"));
    ASSERT_NE(0u, list);
    const unsigned long main_window = LogIn(list);
    ASSERT_NE(0u, main_window);
    // Auto Adjust follows the resolution that the login asked the receiver.
    ASSERT_TRUE(app_->WaitForLog(std::string("return key:Res, value:") + kReceiverResolution, kWaitMs))
        << app_->Log();
    ASSERT_EQ(0, kill(emulator_->pid(), SIGSTOP));
    receiver_stopped_ = true;
    ASSERT_NO_FATAL_FAILURE(Focus(main_window));
    Keys("key --delay 80 Tab Tab space");
    ASSERT_TRUE(WaitFor([&] { return qvtest::OutputsOn(*xserver_) != outputs_before_; }))
        << "the play did not switch the mode\n" << app_->Log();
    ASSERT_TRUE(app_->WaitForLog("Authenticate: Read authentication response", kWaitMs)) << app_->Log();
    // The user gives the cast a moment to begin.
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }

  bool ModeRestored() {
    return WaitFor([&] { return qvtest::OutputsOn(*xserver_) == outputs_before_; }, kRestoreWaitMs);
  }

  bool receiver_stopped_ = false;
};

// Stop from the setup menu (the play button is off while the play starts,
// so the keyboard is on Setup): the play ends at once and the mode is put
// back. Opening the menu asked the stopped receiver for its output and
// resolution; the exit signal after it does not wait for those answers
// either.
TEST_F(AppProcessStoppedReceiverNetnsTest, AStopEndsThePlayAtOnceAndPutsTheModeBack) {
  ASSERT_NO_FATAL_FAILURE(PlayToAStoppedReceiver());
  Keys("key --delay 80 space Down Return");
  ASSERT_TRUE(app_->WaitForLog("PlayMedia result", kWaitMs)) << app_->Log();
  const std::string log = app_->Log();
  const double stopped = StampOf(log, "CancelPlay: the play under way stops waiting for its peer");
  const double ended = StampOf(log, "PlayMedia result 2");
  ASSERT_GE(stopped, 0) << "no stop reached the play\n" << log;
  ASSERT_GE(ended, 0) << log;
  std::fprintf(stderr, "the play ended %.3f s after the stop\n", ended - stopped);
  EXPECT_LT(ended - stopped, kStopBoundSeconds) << "the play waited out the receiver";
  EXPECT_TRUE(ModeRestored()) << "the mode the play switched stayed";

  SignalAndWaitForTheEnd(*app_, SIGTERM, kSignalBoundMs);
  ExpectACleanEnd(*app_);
}

TEST_F(AppProcessStoppedReceiverNetnsTest, AnExitSignalDuringThePlayEndsTheProcessAtOnceAndPutsTheModeBack) {
  ASSERT_NO_FATAL_FAILURE(PlayToAStoppedReceiver());
  SignalAndWaitForTheEnd(*app_, SIGTERM, kSignalBoundMs);
  ExpectACleanEnd(*app_);
  EXPECT_EQ(outputs_before_, qvtest::OutputsOn(*xserver_)) << "the mode the play switched stayed";
}

}  // namespace
