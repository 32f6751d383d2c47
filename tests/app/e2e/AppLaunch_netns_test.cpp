#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AppSession.h"
#include "tests/support/CaseFolder.h"
#include "tests/support/NetnsEnvironment.h"
#include "tests/support/XServerFixture.h"

namespace {

const char kReceiverName[] = "Salle de r\xC3\xA9union";
const char kAccount[] = "lan-account";
const char kPassword[] = "lan-p\xC3\xA4ssword";
constexpr int kWaitMs = 90000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls (bounded) until the file holds the text.
bool WaitForText(const std::string& path, const std::string& text, int timeout_ms = kWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ReadFile(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

uint32_t BigEndian32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// Distinct pixel values of an xwd dump in ZPixmap form at 32 bits per pixel.
int DistinctPixels(const std::string& xwd) {
  if (xwd.size() < 100) return 0;
  const uint32_t header_size = BigEndian32(xwd, 0);
  const uint32_t height = BigEndian32(xwd, 20);
  const uint32_t bits_per_pixel = BigEndian32(xwd, 44);
  const uint32_t bytes_per_line = BigEndian32(xwd, 48);
  const uint32_t colours = BigEndian32(xwd, 76);
  const size_t data = header_size + static_cast<size_t>(colours) * 12;
  if (bits_per_pixel != 32 || data + static_cast<size_t>(height) * bytes_per_line > xwd.size()) return 0;
  std::set<uint32_t> seen;
  for (uint32_t y = 0; y < height; y += 2) {
    for (uint32_t x = 0; x + 4 <= bytes_per_line; x += 8) seen.insert(BigEndian32(xwd, data + y * bytes_per_line + x));
  }
  return static_cast<int>(seen.size());
}

// The application, started as run.sh starts it (the built binary on an
// Xvfb of its own), with its settings, keyring and D-Bus session in a
// private folder, logs into the LAN with the stored account and lists the
// receiver that answers; Ctrl-C then ends it through its exit path.
TEST(AppLaunchNetnsTest, LogsInWithTheStoredAccountAndListsTheReceiver) {
  ASSERT_TRUE(qvtest::InsideTestNamespace()) << qvtest::WhyNotInsideTestNamespace();
  const qvtest::CaseFolder folder("qv-app-e2e");
  const std::string& dir = folder.Path();

  const std::string events = dir + "/events.jsonl";
  qvtest::PeerProcess emulator(
      2, {"python3", std::string(QV_SOURCE_DIR) + "/tools/receiver-emulator/receiver_emulator.py",
          "--host-name", kReceiverName, "--user", kAccount, "--password", kPassword, "--events",
          events},
      dir + "/emulator.log");
  ASSERT_TRUE(WaitForText(events, "\"started\""));

  const std::unique_ptr<qvtest::XServer> xvfb = qvtest::XServer::StartXvfb({1280, 800});
  const std::string display = xvfb->Display();

  qvtest::AppSession::WriteSettings(dir, std::string("[General]\nLanAccountName=") + kAccount + "\n");
  qvtest::AppSession app({QV_APP_BINARY, dir, display, kPassword});

  // The emulator answers only scans that carry its account.
  EXPECT_TRUE(WaitForText(events, "\"answered\": true")) << ReadFile(events);
  const std::string listed = std::string("Peer list: listed ") + kReceiverName + " at " +
                             qvtest::Peer(2).address;
  ASSERT_TRUE(app.WaitForLog(listed, kWaitMs)) << app.Log();
  EXPECT_EQ(std::string::npos, app.Log().find(kPassword));

  // The peer list window, found by its title among the mapped windows (Qt's
  // unmapped group leader bears the application's name too), is drawn on
  // the screen.
  const std::string shot = dir + "/peers.xwd";
  const std::string xwd = "timeout 30 sh -c 'xwd -display " + display +
                          " -id \"$(DISPLAY=" + display +
                          " xdotool search --onlyvisible --name \"^Pravelin$\" | head -n 1)\" -silent -out " +
                          shot + "'";
  ASSERT_EQ(0, std::system(xwd.c_str()));
  EXPECT_GT(DistinctPixels(ReadFile(shot)), 3);

  // A second start by the same user is refused before it touches anything:
  // it says why, and the first's settings stay as they are when it ends.
  const std::string ini = qvtest::AppSession::SettingsPath(dir);
  const std::string settings_before = ReadFile(ini);
  qvtest::AppSession second({QV_APP_BINARY, dir, display, kPassword, "second.log"});
  EXPECT_TRUE(second.WaitForLog("it holds the receivers' discovery port (UDP 6619)", 30000)) << second.Log();
  // Its alert waits for the user.
  ASSERT_EQ(0, kill(second.AppPid(), SIGTERM));
  EXPECT_TRUE(second.WaitForAppExit(30000));
  EXPECT_EQ(settings_before, ReadFile(ini));
  EXPECT_EQ(std::string::npos, second.Log().find("Peer list: listed"));

  // With settings of its own a second instance runs; its scan finds the
  // port the answers come to held by the first, and it says so.
  const qvtest::CaseFolder other_folder("qv-app-e2e");
  const std::string& other = other_folder.Path();
  qvtest::AppSession::WriteSettings(other, std::string("[General]\nLanAccountName=") + kAccount + "\n");
  {
    qvtest::AppSession another({QV_APP_BINARY, other, display, kPassword});
    EXPECT_TRUE(another.WaitForLog("LAN scan: UDP port 6619, where the receivers answer the scan, "
                                   "is taken by another program",
                                   kWaitMs))
        << another.Log();
    ASSERT_EQ(0, kill(another.AppPid(), SIGTERM));
    EXPECT_NE(-1, another.WaitForSessionExit(60000));
  }
  EXPECT_EQ(std::string::npos, app.Log().find("LAN scan:"));

  ASSERT_EQ(0, kill(app.AppPid(), SIGINT));
  const int status = app.WaitForSessionExit(60000);
  ASSERT_NE(-1, status) << "still running after Ctrl-C";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << app.SessionLog();
  const std::string log = app.Log();
  EXPECT_NE(std::string::npos, log.find("Exit signal received")) << log;
  EXPECT_NE(std::string::npos, log.find("ExitApp: done")) << log;
  EXPECT_NE(std::string::npos, ReadFile(ini).find("AutoSave=false"));
}

// The processes of session `session` (the session id field of
// /proc/<pid>/stat), zombies left out.
std::vector<pid_t> ProcessesOfSession(pid_t session) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    // After the name: state, parent, process group, session.
    std::istringstream fields(stat.substr(name_end + 1));
    std::string state;
    long parent = 0, group = 0, its_session = 0;
    if (!(fields >> state >> parent >> group >> its_session)) continue;
    if (its_session == session && state != "Z") found.push_back(pid);
  }
  closedir(proc);
  return found;
}

pid_t ProcessNamed(const std::vector<pid_t>& pids, const std::string& name) {
  for (pid_t pid : pids) {
    if (ReadFile("/proc/" + std::to_string(pid) + "/comm") == name + "\n") return pid;
  }
  return -1;
}

// Polls (bounded) until the command exits 0; each try is ended after 10 s,
// so that an X server that accepts and never answers cannot hold the test.
bool WaitForCommand(const std::string& command, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::system(("timeout -k 2 10 " + command).c_str()) != 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

// The first README command as a new user types it: run.sh with no display
// set (it starts an Xvfb of its own) in a session of its own, with a home
// folder of its own and no account. It builds nothing that the suite's
// Release stage has built already. The peer list window comes up; SIGTERM
// to the application ends it through its exit road, run.sh then ends with
// its X server, and nothing of the session is left.
//
// run.sh's Xvfb listens on a socket file under /tmp/.X11-unix as well as on
// the abstract socket, and compiles its keymap into /var/lib/xkb. Display
// numbers are free per network namespace, so beside the suite's other X
// servers it takes ":0" too and would replace or remove their socket files
// and keymaps, or they its own; run.sh therefore runs with private mounts of
// both folders, as a user's machine with one namespace needs none.
TEST(AppLaunchNetnsTest, RunShStartsTheApplicationOnItsOwnDisplayAndEndsOnSigterm) {
  ASSERT_TRUE(qvtest::InsideTestNamespace()) << qvtest::WhyNotInsideTestNamespace();
  const qvtest::CaseFolder folder("qv-app-e2e");
  const std::string& dir = folder.Path();
  const std::string output = dir + "/run.log";
  const std::string keymaps = dir + "/xkb";
  ASSERT_EQ(0, mkdir(keymaps.c_str(), 0755));
  const std::string private_x_folders =
      "mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && "
      "{ [ ! -d /var/lib/xkb ] || mount --bind \"$0\" /var/lib/xkb; } && exec \"$@\"";
  // setsid makes the run a session whose processes can all be found again.
  qvtest::PeerProcess run(
      1, {"unshare", "--mount", "--propagation", "private", "sh", "-c", private_x_folders, keymaps,
          "env", "-u", "DISPLAY", "HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config",
          "XDG_DATA_HOME=" + dir + "/data", "XDG_STATE_HOME=" + dir + "/state",
          "XDG_RUNTIME_DIR=" + dir, "setsid", "dbus-run-session", "--",
          std::string(QV_SOURCE_DIR) + "/run.sh"},
      output);
  const pid_t session = run.pid();

  // The bound covers a Release build from nothing, where the suite runs
  // without its Release stage.
  const std::string started = "started a virtual X server (Xvfb :";
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(15);
  while (ReadFile(output).find(started) == std::string::npos && run.Running() &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(std::string::npos, ReadFile(output).find(started)) << ReadFile(output);
  const std::string log = ReadFile(output);
  const size_t number = log.find(started) + started.size();
  const std::string display = ":" + log.substr(number, log.find(')', number) - number);
  ASSERT_TRUE(WaitForCommand("xwininfo -display " + display + " -name Pravelin >/dev/null 2>&1", 60000))
      << ReadFile(output);
  const std::string mode_file = dir + "/mode";
  ASSERT_EQ(0, std::system(("timeout -k 2 10 xrandr -display " + display + " --current >" + mode_file).c_str()));
  EXPECT_NE(std::string::npos, ReadFile(mode_file).find("current 1920 x 1080")) << ReadFile(mode_file);

  const std::vector<pid_t> processes = ProcessesOfSession(session);
  const pid_t app = ProcessNamed(processes, "qvsender");
  ASSERT_NE(-1, app) << ReadFile(output);
  ASSERT_NE(-1, ProcessNamed(processes, "Xvfb"));
  ASSERT_EQ(0, kill(app, SIGTERM));
  const int status = run.WaitForExit(10000);
  ASSERT_NE(-1, status) << "run.sh still runs 10 s after SIGTERM to the application\n" << ReadFile(output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(output);
  const std::string ended = ReadFile(output);
  EXPECT_NE(std::string::npos, ended.find("Exit signal received")) << ended;
  EXPECT_NE(std::string::npos, ended.find("ExitApp: done")) << ended;
  // The X server and the session bus went with run.sh; allow them a moment
  // to be reaped.
  std::vector<pid_t> left = ProcessesOfSession(session);
  for (int i = 0; i < 50 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = ProcessesOfSession(session);
  }
  EXPECT_TRUE(left.empty()) << "left behind: " << left.size() << " processes, the first "
                            << (left.empty() ? std::string() : ReadFile("/proc/" + std::to_string(left[0]) + "/cmdline"));
}

}  // namespace
