// What the cases with the built executable as a process of its own share:
// the executable launched as a user's desktop session runs it, on the
// fixture's private Xorg (dummy driver) with a window manager, against the
// receiver emulator on the second host; driven with xdotool through the
// keyboard as a user would, and ended by a signal with kill(pid, ...) or by
// its own Exit.
//
//   class MyTest : public AppProcessFixture {
//     MyTest() : AppProcessFixture("Receiver Name") {}
//   };
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/app/e2e/AppDesktopFixture.h"
#include "tests/support/AppSession.h"
#include "tests/support/XrandrOutputs.h"

class AppProcessFixture : public AppDesktopFixture {
 protected:
  static constexpr int kWaitMs = 90000;
  // A generous bound on the process's end after the signal: the exit stops
  // the streams and the core, then the loop ends.
  static constexpr int kExitBoundMs = 5000;

  // The emulator runs under `receiver_name` with `emulator_options`.
  explicit AppProcessFixture(const std::string& receiver_name, std::vector<std::string> emulator_options = {})
      : AppDesktopFixture(receiver_name), emulator_options_(std::move(emulator_options)) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AppDesktopFixture::SetUp());
    // A key that xdotool holds a little longer on a loaded machine must not
    // repeat (a login code "44711").
    int status = -1;
    Xorg("xset r off", &status);
    ASSERT_EQ(0, status);
    ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    ASSERT_NO_FATAL_FAILURE(StartEmulator(emulator_options_));
    outputs_before_ = qvtest::OutputsOn(*xserver_);
    ASSERT_EQ(1u, outputs_before_.size());
  }

  void TearDown() override {
    app_.reset();
    AppDesktopFixture::TearDown();
  }

  std::string Xorg(const std::string& command, int* status = nullptr) const {
    return xserver_->Run(command, status);
  }

  // Polls (bounded) until `done` holds.
  static bool WaitFor(const std::function<bool()>& done, int timeout_ms = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // The settings file with the LAN account and `more` before it.
  static std::string AccountSettings(const std::string& more = "") {
    return "[General]\n" + more + "LanAccountName=" + kAccount + "\n";
  }

  std::unique_ptr<qvtest::AppSession> Launch(const std::string& executable, const std::string& log_name) {
    qvtest::AppSession::Options options;
    options.executable = executable;
    options.folder = dir_;
    options.display = xserver_->Display();
    options.lan_password = kPassword;
    options.log_name = log_name;
    return std::make_unique<qvtest::AppSession>(options);
  }

  // The application's mapped windows that xdotool's search finds; by
  // default those titled as it titles them (the list, the main window and
  // the alerts).
  std::vector<unsigned long> VisibleWindows(const std::string& option = "--name '^Pravelin$'") const {
    std::vector<unsigned long> ids;
    std::istringstream lines(Xorg("xdotool search --onlyvisible " + option + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) ids.push_back(std::stoul(line));
    }
    return ids;
  }
  // The only window of that title, once it is the only one mapped; 0 when
  // it never is.
  unsigned long TheWindow(unsigned long other_than = 0) const {
    unsigned long found = 0;
    WaitFor([&] {
      const std::vector<unsigned long> ids = VisibleWindows();
      found = ids.size() == 1 && ids[0] != other_than ? ids[0] : 0;
      return found != 0;
    });
    return found;
  }

  // The pointer comes onto the window, which the window manager then makes
  // the keyboard's; its first control has the focus.
  void Focus(unsigned long window) {
    ASSERT_TRUE(GiveTheKeyboardTo(window)) << "the window manager did not give the window the keyboard";
  }
  bool GiveTheKeyboardTo(unsigned long window) {
    int status = -1;
    Xorg("xdotool mousemove --window " + std::to_string(window) + " 30 30", &status);
    return status == 0 && WaitFor([&] { return ActiveWindow() == window; }, 30000);
  }
  void Keys(const std::string& keys) {
    int status = -1;
    Xorg("xdotool " + keys, &status);
    ASSERT_EQ(0, status) << keys;
  }

  // Launches `executable` with `settings` and waits for the receiver to be
  // listed; the list then has the keyboard. Returns the list's window, 0
  // when there is none.
  unsigned long LaunchToTheList(const std::string& executable, const std::string& settings) {
    qvtest::AppSession::WriteSettings(dir_, settings);
    app_ = Launch(executable, "app.log");
    if (!app_->WaitForLog("Peer list: listed " + receiver_name_, kWaitMs)) {
      ADD_FAILURE() << "the receiver was not listed\n" << app_->Log();
      return 0;
    }
    const unsigned long list = TheWindow();
    if (list == 0) {
      ADD_FAILURE() << "no receiver list";
      return 0;
    }
    if (!GiveTheKeyboardTo(list)) {
      ADD_FAILURE() << "the window manager did not give the list the keyboard";
      return 0;
    }
    return list;
  }

  // The login code typed into its field (after the table and the
  // receivers' box) and the Login button pressed: the main window replaces
  // the list. Returns the main window, 0 when it does not come.
  unsigned long LogIn(unsigned long list) {
    Keys("key --delay 80 Tab Tab");
    Keys(std::string("type --delay 80 ") + kLoginCode);
    Keys("key --delay 80 Tab space");
    const unsigned long main_window = TheWindow(list);
    EXPECT_NE(0u, main_window) << "the main window did not replace the list\n" << app_->Log();
    return main_window;
  }

  // The play button comes after the camera and microphone pop-ups. Ten
  // pictures more than the receiver had before are the play's.
  void Play(unsigned long main_window) {
    ASSERT_NO_FATAL_FAILURE(Focus(main_window));
    const size_t before = Events().Lines("video_frame").size();
    Keys("key --delay 80 Tab Tab space");
    ASSERT_TRUE(Events().WaitFor(
        "video_frame", [before](const std::vector<std::string>& l) { return l.size() >= before + 10; }, kWaitMs))
        << "no pictures\n" << ReadFile(dir_ + "/emulator.out");
  }

  // Signals the executable and waits for its end; the time it took goes to
  // the test's output.
  void SignalAndWaitForTheEnd(qvtest::AppSession& app, int signal_number, int bound_ms = kExitBoundMs) {
    const pid_t pid = app.AppPid();
    ASSERT_GT(pid, 0);
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(0, kill(pid, signal_number));
    const bool ended = app.WaitForAppExit(bound_ms);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_TRUE(ended) << "still running " << bound_ms << " ms after the signal\n" << app.Log();
    if (!ended) kill(pid, SIGKILL);
    std::fprintf(stderr, "the process ended %.3f s after signal %d\n", seconds, signal_number);
  }

  // The session's status is the executable's; the sanitizers said nothing.
  void ExpectACleanEnd(qvtest::AppSession& app) {
    const int status = app.WaitForSessionExit(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << "\n" << app.SessionLog() << app.Log();
    const std::string log = app.Log();
    EXPECT_NE(std::string::npos, log.find("ExitApp: done")) << log;
    EXPECT_EQ(std::string::npos, log.find("Sanitizer")) << log;
    EXPECT_EQ(std::string::npos, log.find("runtime error")) << log;
  }

  // The outputs as before the launch, and the one-instance lock gone with
  // the process: a second launch lists the receiver, and a desktop
  // session's end (SIGHUP) ends it.
  void ExpectTheScreenRestoredAndTheLockReleased() {
    EXPECT_EQ(outputs_before_, qvtest::OutputsOn(*xserver_));
    std::unique_ptr<qvtest::AppSession> second = Launch(QV_APP_BINARY, "second.log");
    EXPECT_TRUE(second->WaitForLog("Peer list: listed " + receiver_name_, kWaitMs))
        << second->Log();
    EXPECT_NE(0u, TheWindow()) << "the second launch shows no receiver list";
    SignalAndWaitForTheEnd(*second, SIGHUP);
    ExpectACleanEnd(*second);
  }

  const std::vector<std::string> emulator_options_;
  std::unique_ptr<qvtest::AppSession> app_;
  std::vector<std::string> outputs_before_;
};

