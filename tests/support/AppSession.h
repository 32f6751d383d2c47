// The application's executable as a user's desktop session runs it: in a
// D-Bus session of its own whose keyring (gnome-keyring, unlocked) holds the
// LAN account's password, with HOME and the XDG folders inside `folder`, on
// the X display `display`. The settings file is `SettingsPath(folder)`,
// written before the start with WriteSettings.
//
//   qvtest::AppSession app({QV_APP_BINARY, folder, display, "lan-secret"});
//   app.WaitForLog("Peer list: listed", 90000);
//   kill(app.AppPid(), SIGTERM);
//   app.WaitForAppExit(5000);        // the executable's own end
//   app.WaitForSessionExit(30000);   // its waitpid status, the keyring gone
//
// The executable's log is `folder`/<log name>. The session is a child of the
// test (stopped by its process id when the object goes); the executable is
// a process of the session, watched through a pidfd, so its end is seen the
// moment it comes without polling.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/LocalProcess.h"

namespace qvtest {

class AppSession {
 public:
  struct Options {
    std::string executable;
    std::string folder;
    std::string display;
    std::string lan_password;
    std::string log_name = "app.log";
  };

  static std::string SettingsPath(const std::string& folder) {
    return folder + "/config/qvsender/qvsender.ini";
  }
  static void WriteSettings(const std::string& folder, const std::string& text) {
    std::filesystem::create_directories(folder + "/config/qvsender");
    std::ofstream(SettingsPath(folder), std::ios::binary) << text;
  }

  explicit AppSession(const Options& options) : options_(options) {
    const std::string& dir = options_.folder;
    // A runtime folder of its own: two sessions side by side (a second
    // launch while the first runs) keep their keyring daemons apart.
    const std::string runtime = dir + "/run-" + options_.log_name;
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::remove(PidPath().c_str());
    std::remove(LogPath().c_str());
    const std::string script = dir + "/session-" + options_.log_name + ".sh";
    std::ofstream(script) << kScript;
    // Under the sanitizers, Qt's X11 keyboard set-up (libxkbcommon) hands
    // strndup a buffer without a terminator, which the suite's strict string
    // checks report; the application runs without them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    session_ = std::make_unique<LocalProcess>(
        std::vector<std::string>{"dbus-run-session", "--", "sh", script},
        std::vector<std::string>{
            "HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config", "XDG_DATA_HOME=" + dir + "/data",
            "XDG_STATE_HOME=" + dir + "/state", "XDG_RUNTIME_DIR=" + runtime, "DISPLAY=" + options_.display,
            "QT_QPA_PLATFORM=xcb", "QV_APP=" + options_.executable, "QV_PASSWORD=" + options_.lan_password,
            "QV_APP_LOG=" + LogPath(), "QV_APP_PID=" + PidPath(),
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":strict_string_checks=0"},
        dir + "/session-" + options_.log_name);
  }
  ~AppSession() {
    if (app_pidfd_ >= 0) close(app_pidfd_);
  }
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;

  std::string LogPath() const { return options_.folder + "/" + options_.log_name; }
  std::string Log() const { return ReadText(LogPath()); }
  std::string SessionLog() const { return ReadText(options_.folder + "/session-" + options_.log_name); }

  // Polls (bounded) until the executable's log holds `text`.
  bool WaitForLog(const std::string& text, int timeout_ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // The executable's process id, once the session has started it; -1 when
  // it has not within 30 seconds.
  pid_t AppPid() {
    if (app_pid_ > 0) return app_pid_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadText(PidPath()).find('\n') == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end || !session_->Running()) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    app_pid_ = static_cast<pid_t>(std::stol(ReadText(PidPath())));
    app_pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, app_pid_, 0));
    ended_unwatched_ = app_pidfd_ < 0 && errno == ESRCH;
    return app_pid_;
  }

  // Waits up to timeout_ms for the executable to end; true once it has.
  bool WaitForAppExit(int timeout_ms) {
    if (AppPid() < 0) return false;
    if (app_pidfd_ < 0) return ended_unwatched_;
    pollfd fd{app_pidfd_, POLLIN, 0};
    int ready;
    do {
      ready = poll(&fd, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
  }

  // The session's waitpid status, which is the executable's (-1 while it
  // runs after timeout_ms).
  int WaitForSessionExit(int timeout_ms) { return session_->WaitForExit(timeout_ms); }

 private:
  // The keyring comes up unlocked, the password goes in with the tool a
  // user would use, then the executable runs; its status is the session's.
  static constexpr const char* kScript =
      "printf test-password | gnome-keyring-daemon --foreground --unlock --components=secrets"
      " >/dev/null 2>&1 & keyring=$!\n"
      "tries=0\n"
      "until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus"
      " org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null"
      " | grep -q 'boolean true'; do\n"
      "  tries=$((tries+1)); [ $tries -gt 200 ] && break; sleep 0.05\n"
      "done\n"
      "printf '%s' \"$QV_PASSWORD\" | secret-tool store --label='qvsender LAN account'"
      " application qvsender key LanAccountPassword || exit 3\n"
      "\"$QV_APP\" >\"$QV_APP_LOG\" 2>&1 & app=$!\n"
      "echo $app >\"$QV_APP_PID\"\n"
      "wait $app; status=$?\n"
      "kill $keyring; wait $keyring\n"
      "exit $status\n";

  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string PidPath() const { return options_.folder + "/" + options_.log_name + ".pid"; }

  Options options_;
  std::unique_ptr<LocalProcess> session_;
  pid_t app_pid_ = -1;
  int app_pidfd_ = -1;
  bool ended_unwatched_ = false;  // gone before its pidfd was opened
};

}  // namespace qvtest
