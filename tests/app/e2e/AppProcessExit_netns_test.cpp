// The built executable as a process of its own, as a user's desktop runs
// it: on a private Xorg (dummy driver) with a window manager and a private
// PulseAudio, against the receiver emulator on the second host, driven
// with xdotool through the keyboard as a user would, and ended by a signal
// with kill(pid, ...) or by its own Exit. Every road ends the process with
// status 0, leaves the screen's outputs as they were and lets a second
// launch start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/support/AppSession.h"
#include "tests/support/NetnsEnvironment.h"
#include "tests/support/PulseAudioFixture.h"
#include "tests/support/XServerFixture.h"
#include "tests/support/XrandrOutputs.h"

namespace {

using landisc::EmulatorEvents;

const char kReceiverName[] = "Sala Riunioni";
const char kAccount[] = "lan-account";
const char kPassword[] = "lan-secret";
const char kLoginCode[] = "4711";
constexpr int kWaitMs = 90000;
// A generous bound on the process's end after the signal: the exit stops
// the streams and the core, then the loop ends.
constexpr int kExitBoundMs = 5000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class AppProcessExitNetnsTest : public qvtest::PulseAudioFixture {
 protected:
  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    PulseAudioFixture::SetUp();
    char pattern[] = "/tmp/qv-app-process-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    xserver_ = qvtest::XServer::StartXorgDummy();
    ASSERT_NE(nullptr, xserver_);
    ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    ASSERT_NO_FATAL_FAILURE(StartEmulator());
    outputs_before_ = qvtest::OutputsOn(*xserver_);
    ASSERT_EQ(1u, outputs_before_.size());
  }

  void TearDown() override {
    app_.reset();
    emulator_.reset();
    window_manager_.reset();
    xserver_.reset();
    if (!HasFailure()) std::system(("rm -rf '" + dir_ + "'").c_str());
    else std::fprintf(stderr, "kept %s\n", dir_.c_str());
    PulseAudioFixture::TearDown();
  }

  // A small window manager that gives the keyboard to the window under the
  // pointer and names it active on the root window.
  void StartWindowManager() {
    window_manager_ = std::make_unique<qvtest::LocalProcess>(
        std::vector<std::string>{"evilwm", "-fn", "fixed"},
        std::vector<std::string>{"DISPLAY=" + xserver_->Display()}, dir_ + "/wm.log");
    ASSERT_TRUE(WaitFor([&] { return Xorg("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
                        30000))
        << "no window manager: " << ReadFile(dir_ + "/wm.log");
  }

  void StartEmulator() {
    events_ = dir_ + "/events.jsonl";
    emulator_ = std::make_unique<qvtest::PeerProcess>(
        2,
        std::vector<std::string>{"python3", landisc::EmulatorScript(), "--host-name", kReceiverName, "--user",
                                 kAccount, "--password", kPassword, "--login-code", kLoginCode, "--dump-dir",
                                 dir_, "--events", events_, "--stream-mask", "0x8FB"},
        dir_ + "/emulator.out");
    ASSERT_TRUE(EmulatorEvents(events_).WaitFor("started", [](const std::vector<std::string>& l) { return !l.empty(); }))
        << ReadFile(dir_ + "/emulator.out");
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
  unsigned long ActiveWindow() const {
    const std::string line = Xorg("xprop -root _NET_ACTIVE_WINDOW");
    const size_t hex = line.find("0x");
    return hex == std::string::npos ? 0 : std::stoul(line.substr(hex), nullptr, 16);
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
    int status = -1;
    Xorg("xdotool mousemove --window " + std::to_string(window) + " 30 30", &status);
    ASSERT_EQ(0, status);
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == window; }, 30000))
        << "the window manager did not give the window the keyboard";
  }
  void Keys(const std::string& keys) {
    int status = -1;
    Xorg("xdotool " + keys, &status);
    ASSERT_EQ(0, status) << keys;
  }

  // The receiver listed, the login code typed into its field (after the
  // table and the receivers' box) and the Login button pressed: the main
  // window replaces the list. Returns the main window.
  unsigned long LogIn(qvtest::AppSession& app) {
    const std::string listed = std::string("Peer list: listed ") + kReceiverName;
    EXPECT_TRUE(app.WaitForLog(listed, kWaitMs)) << app.Log();
    const unsigned long list = TheWindow();
    EXPECT_NE(0u, list) << "no receiver list";
    if (list == 0) return 0;
    Focus(list);
    if (HasFatalFailure()) return 0;
    Keys("key --delay 80 Tab Tab");
    Keys(std::string("type --delay 80 ") + kLoginCode);
    Keys("key --delay 80 Tab space");
    const unsigned long main_window = TheWindow(list);
    EXPECT_NE(0u, main_window) << "the main window did not replace the list\n" << app.Log();
    return main_window;
  }

  // The play button comes after the camera and microphone pop-ups.
  void Play(unsigned long main_window) {
    ASSERT_NO_FATAL_FAILURE(Focus(main_window));
    Keys("key --delay 80 Tab Tab space");
    ASSERT_TRUE(EmulatorEvents(events_).WaitFor(
        "video_frame", [](const std::vector<std::string>& l) { return l.size() >= 10; }, kWaitMs))
        << "no pictures\n" << ReadFile(dir_ + "/emulator.out");
  }

  // Signals the executable and waits for its end; the time it took.
  double SignalAndWaitForTheEnd(qvtest::AppSession& app, int signal_number) {
    const pid_t pid = app.AppPid();
    EXPECT_GT(pid, 0);
    if (pid <= 0) return -1;
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(0, kill(pid, signal_number));
    const bool ended = app.WaitForAppExit(kExitBoundMs);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_TRUE(ended) << "still running " << kExitBoundMs << " ms after the signal\n" << app.Log();
    if (!ended) kill(pid, SIGKILL);
    std::fprintf(stderr, "the process ended %.3f s after signal %d\n", seconds, signal_number);
    return seconds;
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
    EXPECT_TRUE(second->WaitForLog(std::string("Peer list: listed ") + kReceiverName, kWaitMs))
        << second->Log();
    EXPECT_NE(0u, TheWindow()) << "the second launch shows no receiver list";
    SignalAndWaitForTheEnd(*second, SIGHUP);
    ExpectACleanEnd(*second);
  }

  std::string dir_;
  std::string events_;
  std::unique_ptr<qvtest::XServer> xserver_;
  std::unique_ptr<qvtest::LocalProcess> window_manager_;
  std::unique_ptr<qvtest::PeerProcess> emulator_;
  std::unique_ptr<qvtest::AppSession> app_;
  std::vector<std::string> outputs_before_;
};

std::string AccountSettings(const std::string& more = "") {
  return "[General]\n" + more + "LanAccountName=" + kAccount + "\n";
}

TEST_F(AppProcessExitNetnsTest, ASignalWithTheMainWindowShownEndsTheProcess) {
  qvtest::AppSession::WriteSettings(dir_, AccountSettings());
  app_ = Launch(QV_APP_BINARY, "app.log");
  ASSERT_NE(0u, LogIn(*app_));
  SignalAndWaitForTheEnd(*app_, SIGTERM);
  ExpectACleanEnd(*app_);
  EXPECT_NE(std::string::npos, app_->Log().find("Exit signal received"));
  ExpectTheScreenRestoredAndTheLockReleased();
}

TEST_F(AppProcessExitNetnsTest, CtrlCWhilePlayingEndsTheProcessAndTheStreams) {
  qvtest::AppSession::WriteSettings(dir_, AccountSettings());
  app_ = Launch(QV_APP_BINARY, "app.log");
  const unsigned long main_window = LogIn(*app_);
  ASSERT_NE(0u, main_window);
  ASSERT_NO_FATAL_FAILURE(Play(main_window));
  SignalAndWaitForTheEnd(*app_, SIGINT);
  ExpectACleanEnd(*app_);
  const EmulatorEvents events(events_);
  EXPECT_EQ(events.Lines("stream_accepted").size(), events.Lines("stream_closed").size());
  ExpectTheScreenRestoredAndTheLockReleased();
}

// A product variant that offers extend mode (its own feature-set file),
// with extend mode stored: the accepted login code plugs the virtual
// monitor, the play shows it, and the exit unplugs it.
TEST_F(AppProcessExitNetnsTest, ASignalWhilePlayingInExtendModeUnplugsTheVirtualMonitor) {
  qvtest::AppSession::WriteSettings(dir_, AccountSettings("AutoSave=true\nExtendMode=true\nMirrorMain=false\n"));
  app_ = Launch(QV_EXTEND_VARIANT_BINARY, "app.log");
  const unsigned long main_window = LogIn(*app_);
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
  qvtest::AppSession::WriteSettings(dir_, AccountSettings());
  app_ = Launch(QV_APP_BINARY, "app.log");
  ASSERT_TRUE(app_->WaitForLog(std::string("Peer list: listed ") + kReceiverName, kWaitMs)) << app_->Log();
  const unsigned long list = TheWindow();
  ASSERT_NE(0u, list);
  ASSERT_NO_FATAL_FAILURE(Focus(list));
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
  qvtest::AppSession::WriteSettings(dir_, settings);
  app_ = Launch(QV_APP_BINARY, "app.log");
  ASSERT_TRUE(app_->WaitForLog(std::string("Peer list: listed ") + kReceiverName, kWaitMs)) << app_->Log();
  const unsigned long list = TheWindow();
  ASSERT_NE(0u, list);
  ASSERT_NO_FATAL_FAILURE(Focus(list));
  // Exit is the last of the list's buttons: Shift+Tab wraps round to it.
  Keys("key --delay 80 shift+Tab space");
  ASSERT_TRUE(app_->WaitForAppExit(kWaitMs)) << app_->Log();
  ExpectACleanEnd(*app_);
  EXPECT_EQ(settings, ReadFile(qvtest::AppSession::SettingsPath(dir_)));
}

}  // namespace
