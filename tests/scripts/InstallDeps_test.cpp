// What the README commands install. run.sh installs only what the
// application needs to build and run, so a user's desktop gets no server and
// no test tool from it; test.sh adds what the tests need and leaves the
// servers' units disabled, since the tests start the servers by hand.
#include <glob.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CommandOutput.h"

namespace {

// Packages that only the tests need: their servers and their tools.
const char* const kTestOnlyPackages[] = {
    "prosody",  "coturn", "pulseaudio", "tshark", "gnome-keyring", "python3-slixmpp", "googletest",
    "xserver-xorg-video-dummy", "nftables", "clang", "ffmpeg", "xdotool",
};

// The servers the tests start by hand; their packages enable them at boot.
const char* const kTestServers[] = {"prosody", "coturn"};

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool Contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The installer's command line in run.sh, with --list added: what run.sh
// installs, printed instead of installed. Empty when run.sh has none.
std::string RunShInstallerListCommand() {
  const std::string installer = "scripts/install-deps.sh";
  std::ifstream run_sh(std::string(QV_SOURCE_DIR) + "/run.sh");
  for (std::string line; std::getline(run_sh, line);) {
    const std::vector<std::string> words = Words(line);
    if (!words.empty() && words[0].size() >= installer.size() &&
        words[0].compare(words[0].size() - installer.size(), installer.size(), installer) == 0) {
      std::string command = std::string(QV_SOURCE_DIR) + "/" + installer;
      for (size_t i = 1; i < words.size(); ++i) command += " " + words[i];
      return command + " --list";
    }
  }
  return std::string();
}

std::vector<std::string> RunShPackages() {
  const std::string command = RunShInstallerListCommand();
  if (command.empty()) return {};
  int status = -1;
  const std::vector<std::string> packages = Words(qvtest::CommandOutput(command, &status));
  return status == 0 ? packages : std::vector<std::string>();
}

std::vector<std::string> Glob(const std::string& pattern) {
  glob_t found{};
  std::vector<std::string> paths;
  if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
    paths.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
  }
  globfree(&found);
  return paths;
}

TEST(InstallDepsTest, RunShListsNoTestServerOrTool) {
  const std::vector<std::string> packages = RunShPackages();
  ASSERT_FALSE(packages.empty()) << "no package list from: " << RunShInstallerListCommand();
  // What the application needs is there: the build's toolchain, its
  // libraries and the virtual X server for a machine without a display.
  for (const char* needed : {"cmake", "qt6-base-dev", "xvfb"}) {
    EXPECT_TRUE(Contains(packages, needed)) << needed;
  }
  for (const char* test_only : kTestOnlyPackages) {
    EXPECT_FALSE(Contains(packages, test_only)) << test_only;
  }
}

// A simulated installation of run.sh's list on a system with nothing
// installed: apt's answer names every package the list pulls in.
TEST(InstallDepsTest, RunShListPullsInNoTestServerOrTool) {
  const std::vector<std::string> packages = RunShPackages();
  ASSERT_FALSE(packages.empty()) << "no package list from: " << RunShInstallerListCommand();
  int status = -1;
  qvtest::CommandOutput("apt-cache show qt6-base-dev >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "apt has no package lists to resolve against";

  char empty_status[] = "/tmp/qv-dpkg-status-XXXXXX";
  const int fd = mkstemp(empty_status);
  ASSERT_GE(fd, 0);
  close(fd);
  // Nothing of the system's apt state is locked or rewritten.
  std::string command = std::string("apt-get -s -o Dir::State::status=") + empty_status +
                        " -o Debug::NoLocking=1 -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache="
                        " install --no-install-recommends";
  for (const std::string& package : packages) command += " " + package;
  const std::string simulation = qvtest::CommandOutput(command + " 2>&1", &status);
  unlink(empty_status);
  ASSERT_EQ(status, 0) << simulation;

  std::vector<std::string> pulled_in;
  std::istringstream lines(simulation);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> words = Words(line);
    if (words.size() >= 2 && words[0] == "Inst") pulled_in.push_back(words[1]);
  }
  ASSERT_TRUE(Contains(pulled_in, "qt6-base-dev")) << simulation;
  for (const char* test_only : kTestOnlyPackages) {
    EXPECT_FALSE(Contains(pulled_in, test_only)) << test_only;
  }
}

// After test.sh's installation (its first step), no test server starts at
// boot: no systemd enablement link, no System V start link.
TEST(InstallDepsTest, TestServersAreNotEnabled) {
  for (const char* server : kTestServers) {
    const std::string unit = std::string(server) + ".service";
    EXPECT_EQ(Glob("/etc/systemd/system/*.wants/" + unit), std::vector<std::string>()) << unit;
    EXPECT_EQ(Glob(std::string("/etc/rc[2-5].d/S[0-9][0-9]") + server), std::vector<std::string>())
        << server;
    // Where systemctl answers ("enabled-runtime" counts too).
    const std::string state = qvtest::CommandOutput("systemctl is-enabled " + unit + " 2>/dev/null");
    EXPECT_NE(state.compare(0, 7, "enabled"), 0) << unit << ": " << state;
  }
}

}  // namespace
