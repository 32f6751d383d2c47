// What the README commands install, and what the installer changes on a
// machine. run.sh installs only what the application needs to build and run,
// so a user's desktop gets no server and no test tool from it; test.sh adds
// what the tests need. The installer's runs are watched on a temporary tree
// with stand-ins for the package tools, never on the machine the suite runs
// on: a server that the run installs ends disabled, what the user had before
// the run stays as it was, and no exit leaves the policy file that keeps the
// services from starting during the installation.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/CommandOutput.h"
#include "tests/support/LocalProcess.h"

namespace {

namespace fs = std::filesystem;

// Packages that only the tests need: their servers and their tools.
const char* const kTestOnlyPackages[] = {
    "prosody",  "coturn", "pulseaudio", "tshark", "gnome-keyring", "python3-slixmpp", "googletest",
    "xserver-xorg-video-dummy", "nftables", "clang", "ffmpeg", "xdotool",
};

const char kInstaller[] = "scripts/install-deps.sh";

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool Contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::string InstallerPath() { return std::string(QV_SOURCE_DIR) + "/" + kInstaller; }

// The arguments of the installer's command line in run.sh; false when run.sh
// has none.
bool RunShInstallerArguments(std::vector<std::string>* arguments) {
  const std::string installer = kInstaller;
  std::ifstream run_sh(std::string(QV_SOURCE_DIR) + "/run.sh");
  for (std::string line; std::getline(run_sh, line);) {
    const std::vector<std::string> words = Words(line);
    if (!words.empty() && words[0].size() >= installer.size() &&
        words[0].compare(words[0].size() - installer.size(), installer.size(), installer) == 0) {
      arguments->assign(words.begin() + 1, words.end());
      return true;
    }
  }
  return false;
}

// The installer's command line in run.sh, with --list added: what run.sh
// installs, printed instead of installed. Empty when run.sh has none.
std::string RunShInstallerListCommand() {
  std::vector<std::string> arguments;
  if (!RunShInstallerArguments(&arguments)) return std::string();
  std::string command = InstallerPath();
  for (const std::string& argument : arguments) command += " " + argument;
  return command + " --list";
}

std::vector<std::string> RunShPackages() {
  const std::string command = RunShInstallerListCommand();
  if (command.empty()) return {};
  int status = -1;
  const std::vector<std::string> packages = Words(qvtest::CommandOutput(command, &status));
  return status == 0 ? packages : std::vector<std::string>();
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

// ---- Runs on a temporary root with stand-ins for the package tools ----

// apt-get: records its calls; "install" installs the named packages in
// order. A package's files and links (those its maintainer scripts make when
// they enable it too) come from payload/<package>; a server it ships is
// started unless the policy file answers 101, as invoke-rc.d does. At the
// package named in block-at it reports its process id on blocked.fifo and
// waits for a signal: SIGUSR1 lets it go on, any other ends it.
const char kAptGetStub[] = R"sh(#!/bin/sh
state='@STATE@' root='@ROOT@'
policy="$root/usr/sbin/policy-rc.d"
echo "$*" >>"$state/apt-get.calls"
case " $* " in *" install "*) ;; *) exit 0 ;; esac
if [ -e "$policy" ]; then cat "$policy"; else echo "(none)"; fi >"$state/policy-during-install"
for package; do
  case $package in -* | install) continue ;; esac
  if [ "$package" = "$(cat "$state/block-at" 2>/dev/null)" ]; then
    sleep 300 &
    sleeper=$!
    trap 'kill $sleeper' USR1
    echo $$ >"$state/blocked.fifo"
    wait $sleeper
    trap - USR1
  fi
  if [ -d "$state/payload/$package" ]; then cp -a "$state/payload/$package/." "$root/"; fi
  echo "$package" >>"$state/installed"
  if [ -e "$state/payload/$package/etc/init.d/$package" ]; then
    answer=0
    if [ -x "$policy" ]; then "$policy" "$package" start; answer=$?; fi
    [ "$answer" -eq 101 ] || echo "$package" >>"$state/started"
  fi
done
)sh";

// dpkg-query -W -f='${Status}' <package>, answered from the stand-ins' list
// of installed packages.
const char kDpkgQueryStub[] = R"sh(#!/bin/sh
state='@STATE@'
for package; do :; done
if grep -qx -e "$package" "$state/installed" 2>/dev/null; then
  printf 'install ok installed'
  exit 0
fi
echo "dpkg-query: no packages found matching $package" >&2
exit 1
)sh";

// A tool that edits the machine's own services (systemctl, update-rc.d, ...):
// no run on the temporary tree may reach the real one, so it is refused.
const char kRefusedToolStub[] = R"sh(#!/bin/sh
echo "refused on a temporary root: ${0##*/} $*" >&2
exit 1
)sh";

// A server package as Debian ships it: its units (name and [Install]
// section), a System V init script, and the links below /etc/systemd/system
// that enabling it at installation makes (link, the unit it names).
struct ServerPackage {
  std::string name;
  std::vector<std::pair<std::string, std::string>> units;
  std::vector<std::pair<std::string, std::string>> enable_links;
};

ServerPackage ServerAsShipped(const std::string& name) {
  const std::string unit = name + ".service";
  return {name, {{unit, "WantedBy=multi-user.target\n"}}, {{"multi-user.target.wants/" + unit, unit}}};
}

// Its unit also has an alias, is required by a target and brings a socket
// unit along.
ServerPackage ServerWithAliasAndCompanion(const std::string& name) {
  const std::string unit = name + ".service";
  const std::string socket = name + "-admin.socket";
  return {name,
          {{unit, "WantedBy=multi-user.target\nRequiredBy=xmpp.target\nAlias=xmpp-server.service\n"
                  "Also=" + socket + "\n"},
           {socket, "WantedBy=sockets.target\n"}},
          {{"multi-user.target.wants/" + unit, unit},
           {"xmpp.target.requires/" + unit, unit},
           {"xmpp-server.service", unit},
           {"sockets.target.wants/" + socket, socket}}};
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::trunc) << text;
  chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Symlink(const std::string& target, const std::string& link) {
  fs::create_directories(fs::path(link).parent_path());
  fs::create_symlink(target, link);
}

// Whether anything is at the path, a dangling link too (the links' targets
// are absolute, for the machine the tree stands for).
bool Present(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

class InstallerOnTemporaryRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char top[] = "/tmp/qv-installer-XXXXXX";
    ASSERT_NE(mkdtemp(top), nullptr);
    top_ = top;
    root_ = top_ + "/root";
    state_ = top_ + "/state";
    stubs_ = top_ + "/stubs";
    for (const char* folder : {"usr/sbin", "etc/systemd/system", "lib/systemd/system", "etc/init.d"}) {
      fs::create_directories(root_ + "/" + folder);
    }
    for (char level : std::string("0123456S")) {
      fs::create_directories(root_ + "/etc/rc" + level + ".d");
    }
    fs::create_directories(state_ + "/payload");
    WriteStub("apt-get", kAptGetStub);
    WriteStub("dpkg-query", kDpkgQueryStub);
    for (const char* tool : {"systemctl", "update-rc.d", "deb-systemd-helper", "invoke-rc.d"}) {
      WriteStub(tool, kRefusedToolStub);
    }
    AddServerPackage(ServerAsShipped("prosody"));
    AddServerPackage(ServerAsShipped("coturn"));
  }

  void TearDown() override {
    // The stand-in apt-get (and its sleep) outlives an installer that a
    // signal ended at once. The installer is not reaped before this, so its
    // process group's id is still its own.
    if (installer_) kill(-installer_->pid(), SIGKILL);
    installer_.reset();
    if (blocked_apt_get_ >= 0) close(blocked_apt_get_);
    if (!top_.empty()) {
      std::error_code ignored;
      fs::remove_all(top_, ignored);
    }
  }

  std::string Policy() const { return root_ + "/usr/sbin/policy-rc.d"; }

  void AddServerPackage(const ServerPackage& server) {
    servers_[server.name] = server;
    const std::string payload = state_ + "/payload/" + server.name;
    fs::remove_all(payload);
    for (const auto& [unit, install] : server.units) {
      WriteFile(payload + "/lib/systemd/system/" + unit,
                "[Unit]\nDescription=" + server.name + "\n\n[Service]\nExecStart=/usr/bin/" + server.name +
                    "\n\n[Install]\n" + install);
    }
    WriteFile(payload + "/etc/init.d/" + server.name, "#!/bin/sh\n", 0755);
    for (const auto& [link, unit] : server.enable_links) {
      Symlink("/lib/systemd/system/" + unit, payload + "/etc/systemd/system/" + link);
    }
    for (char level : std::string("2345")) {
      Symlink("../init.d/" + server.name, payload + "/etc/rc" + level + ".d/S01" + server.name);
    }
    for (char level : std::string("016")) {
      Symlink("../init.d/" + server.name, payload + "/etc/rc" + level + ".d/K01" + server.name);
    }
  }

  // The machine before the run: every package of the mode installed but the
  // missing ones, the servers among them as their packages left them
  // (enabled).
  void InstallAllBut(const std::vector<std::string>& mode, const std::vector<std::string>& missing) {
    std::string command = InstallerPath();
    for (const std::string& argument : mode) command += " " + argument;
    int status = -1;
    const std::vector<std::string> packages = Words(qvtest::CommandOutput(command + " --list", &status));
    ASSERT_EQ(status, 0);
    std::ofstream installed(state_ + "/installed", std::ios::app);
    for (const std::string& package : packages) {
      if (Contains(missing, package)) continue;
      installed << package << "\n";
      const std::string payload = state_ + "/payload/" + package;
      if (fs::exists(payload)) {
        fs::copy(payload, root_,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                     fs::copy_options::overwrite_existing);
      }
    }
  }

  bool InstalledNow(const std::string& package) const {
    return Contains(Words(ReadFile(state_ + "/installed")), package);
  }

  // A target of the user's own, wanting a unit of the user's and every
  // server installed before the run.
  void AddUsersOwnTarget() {
    const std::string units = root_ + "/etc/systemd/system/";
    WriteFile(units + "lab.target", "[Unit]\nDescription=the user's lab\n");
    WriteFile(units + "backup.service",
              "[Service]\nExecStart=/usr/local/bin/backup\n\n[Install]\nWantedBy=lab.target\n");
    Symlink("/etc/systemd/system/backup.service", units + "lab.target.wants/backup.service");
    for (const auto& [name, server] : servers_) {
      if (InstalledNow(name)) {
        Symlink("/lib/systemd/system/" + name + ".service", units + "lab.target.wants/" + name + ".service");
      }
    }
  }

  // Every entry below the root: a link as "-> target", a folder as "/", a
  // file as its text.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
      const std::string path = fs::relative(entry.path(), root_).string();
      if (entry.is_symlink()) {
        tree[path] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        tree[path] = "/";
      } else {
        tree[path] = ReadFile(entry.path().string());
      }
    }
    return tree;
  }

  // The server is installed, none of the links of its enabling is left, and
  // its System V start links have become stop links.
  void ExpectDisabled(const std::string& name) {
    const ServerPackage& server = servers_.at(name);
    for (const auto& [unit, install] : server.units) {
      EXPECT_TRUE(Present(root_ + "/lib/systemd/system/" + unit)) << unit << " was not installed";
    }
    for (const auto& [link, unit] : server.enable_links) {
      EXPECT_FALSE(Present(root_ + "/etc/systemd/system/" + link)) << link;
    }
    for (char level : std::string("2345")) {
      const std::string folder = root_ + "/etc/rc" + level + ".d/";
      EXPECT_FALSE(Present(folder + "S01" + name)) << folder << "S01" << name;
      EXPECT_TRUE(IsLink(folder + "K01" + name)) << folder << "K01" << name;
    }
  }

  std::string PathWithStubs() const {
    const char* path = getenv("PATH");
    return stubs_ + ":" + (path ? path : "/usr/bin:/bin");
  }

  // Runs the installer on the temporary root to its end; its exit status.
  int RunInstaller(const std::vector<std::string>& mode) {
    std::string command = "PATH='" + PathWithStubs() + "' '" + InstallerPath() + "'";
    for (const std::string& argument : mode) command += " " + argument;
    command += " --root '" + root_ + "' 2>&1";
    int status = -1;
    output_ = qvtest::CommandOutput(command, &status);
    return status;
  }

  // Starts the installer in a process group of its own, with the signals'
  // default dispositions whatever the suite's are, and waits until the
  // stand-in apt-get blocks at the package `block_at`. False when it never
  // gets there.
  bool StartInstallerUntilBlocked(const std::vector<std::string>& mode, const std::string& block_at) {
    WriteFile(state_ + "/block-at", block_at + "\n");
    const std::string fifo_path = state_ + "/blocked.fifo";
    if (mkfifo(fifo_path.c_str(), 0600) != 0) return false;
    const int fifo = open(fifo_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) return false;
    std::vector<std::string> argv = {"setsid", "env", "--default-signal=HUP,INT,TERM",
                                     "PATH=" + PathWithStubs(), InstallerPath()};
    argv.insert(argv.end(), mode.begin(), mode.end());
    argv.insert(argv.end(), {"--root", root_});
    installer_ = std::make_unique<qvtest::LocalProcess>(argv, std::vector<std::string>(), top_ + "/installer.log");
    pollfd waits[2] = {{fifo, POLLIN, 0}, {installer_->ExitFd(), POLLIN, 0}};
    const bool blocked = poll(waits, 2, 120000) > 0 && (waits[0].revents & POLLIN);
    char text[32] = {};
    const ssize_t got = blocked ? read(fifo, text, sizeof(text) - 1) : -1;
    close(fifo);
    if (got <= 0) return false;
    blocked_apt_get_ = static_cast<int>(syscall(SYS_pidfd_open, std::atoi(text), 0));
    return blocked_apt_get_ >= 0;
  }

  void SignalBlockedAptGet(int signal) {
    syscall(SYS_pidfd_send_signal, blocked_apt_get_, signal, nullptr, 0);
  }

  // Waits up to timeout_ms for the installer started by
  // StartInstallerUntilBlocked to end, and leaves it unreaped (see
  // TearDown). False when it still runs; *succeeded tells whether it exited
  // with 0.
  bool WaitForInstallerEnd(int timeout_ms, bool* succeeded = nullptr) {
    pollfd end = {installer_->ExitFd(), POLLIN, 0};
    siginfo_t info{};
    if (poll(&end, 1, timeout_ms) <= 0 || waitid(P_PIDFD, end.fd, &info, WEXITED | WNOWAIT) != 0) {
      return false;
    }
    if (succeeded) *succeeded = info.si_code == CLD_EXITED && info.si_status == 0;
    return true;
  }

  std::string InstallerLog() const { return ReadFile(top_ + "/installer.log"); }

  // The calls of the stand-in apt-get, each as its words.
  std::vector<std::vector<std::string>> AptGetCalls() const {
    std::vector<std::vector<std::string>> calls;
    std::istringstream lines(ReadFile(state_ + "/apt-get.calls"));
    for (std::string line; std::getline(lines, line);) calls.push_back(Words(line));
    return calls;
  }

  std::string top_, root_, state_, stubs_;
  std::string output_;
  std::map<std::string, ServerPackage> servers_;
  std::unique_ptr<qvtest::LocalProcess> installer_;
  int blocked_apt_get_ = -1;

 private:
  void WriteStub(const std::string& tool, const char* text) {
    WriteFile(stubs_ + "/" + tool, Replaced(Replaced(text, "@STATE@", state_), "@ROOT@", root_), 0755);
  }
};

// What the user's machine had before a run of test.sh's installation; what
// is missing differs.
struct UsersMachine {
  const char* name;
  std::vector<std::string> missing;
};
void PrintTo(const UsersMachine& machine, std::ostream* out) { *out << machine.name; }

class InstallerLeavesTheUsersOwn : public InstallerOnTemporaryRoot,
                                   public ::testing::WithParamInterface<UsersMachine> {};

// The servers installed before the run are enabled (a user runs them on
// purpose) and wanted by a target of the user's own beside a unit of the
// user's: every link and file of theirs stays as it was.
TEST_P(InstallerLeavesTheUsersOwn, LinksAndUnitsFromBeforeTheRunStayAsTheyWere) {
  InstallAllBut({"tests"}, GetParam().missing);
  AddUsersOwnTarget();
  const std::map<std::string, std::string> before = Tree();
  ASSERT_EQ(RunInstaller({"tests"}), 0) << output_;
  const std::map<std::string, std::string> after = Tree();
  for (const auto& [path, entry] : before) {
    const auto found = after.find(path);
    EXPECT_EQ(found == after.end() ? "(gone)" : found->second, entry) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InstallerLeavesTheUsersOwn,
    ::testing::Values(UsersMachine{"NothingMissing", {}}, UsersMachine{"ToolsMissing", {"tshark", "xvfb"}},
                      UsersMachine{"AnotherServerMissing", {"prosody"}}));

struct ServerShape {
  const char* name;
  ServerPackage (*make)(const std::string&);
};
void PrintTo(const ServerShape& shape, std::ostream* out) { *out << shape.name; }

class InstallerDisablesWhatItInstalled : public InstallerOnTemporaryRoot,
                                         public ::testing::WithParamInterface<ServerShape> {};

TEST_P(InstallerDisablesWhatItInstalled, ServerTheRunInstallsEndsDisabledAndNeverStarted) {
  AddServerPackage(GetParam().make("prosody"));
  InstallAllBut({"tests"}, {"prosody"});
  ASSERT_EQ(RunInstaller({"tests"}), 0) << output_;
  ExpectDisabled("prosody");
  EXPECT_EQ(ReadFile(state_ + "/started"), "") << "started during the installation";
  EXPECT_FALSE(Present(Policy()));
}

INSTANTIATE_TEST_SUITE_P(Shapes, InstallerDisablesWhatItInstalled,
                         ::testing::Values(ServerShape{"AsShipped", ServerAsShipped},
                                           ServerShape{"WithAliasAndCompanion", ServerWithAliasAndCompanion}));

// An installation that a signal interrupts while apt-get runs: a closed
// terminal, Ctrl-C or a service manager's stop reaches the whole process
// group, and apt-get ends with the script; a kill of the script's process id
// reaches the script alone, and apt-get goes on configuring the packages
// left.
struct Interruption {
  const char* name;
  bool run_sh_mode;  // the installer as run.sh calls it, else as test.sh does
  std::vector<std::string> missing;
  const char* block_at;
  int signal;
  bool whole_group;
};
void PrintTo(const Interruption& interruption, std::ostream* out) { *out << interruption.name; }

class InstallerInterrupted : public InstallerOnTemporaryRoot,
                             public ::testing::WithParamInterface<Interruption> {};

TEST_P(InstallerInterrupted, LeavesNoPolicyFileAndWhatItInstalledDisabled) {
  const Interruption& interruption = GetParam();
  std::vector<std::string> mode = {"tests"};
  if (interruption.run_sh_mode) {
    ASSERT_TRUE(RunShInstallerArguments(&mode)) << "run.sh calls no installer";
  }
  InstallAllBut(mode, interruption.missing);
  ASSERT_TRUE(StartInstallerUntilBlocked(mode, interruption.block_at)) << InstallerLog();
  ASSERT_TRUE(Present(Policy())) << "the installation runs without a policy file";

  if (interruption.whole_group) {
    kill(-installer_->pid(), interruption.signal);
  } else {
    kill(installer_->pid(), interruption.signal);
    // The policy file must stay while a maintainer script may still start a
    // service, so the installer cleans up once apt-get has ended. This wait
    // is expected to run out; an installer that ends in it (one with an
    // EXIT trap alone does) has already taken the policy file away.
    EXPECT_FALSE(WaitForInstallerEnd(3000)) << "the installer ended while apt-get still ran";
    SignalBlockedAptGet(SIGUSR1);
  }
  bool succeeded = true;
  ASSERT_TRUE(WaitForInstallerEnd(120000, &succeeded)) << "the installer did not end";
  EXPECT_FALSE(succeeded) << "an interrupted installation succeeded";
  EXPECT_FALSE(Present(Policy())) << InstallerLog();
  EXPECT_EQ(ReadFile(state_ + "/started"), "") << "started during the installation";
  // The servers configured before the interruption are left disabled too.
  for (const char* server : {"prosody", "coturn"}) {
    if (Contains(interruption.missing, server) && InstalledNow(server)) ExpectDisabled(server);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InstallerInterrupted,
    ::testing::Values(
        Interruption{"TermToTheGroup", false, {"prosody", "tshark"}, "tshark", SIGTERM, true},
        Interruption{"HangUpToTheGroup", false, {"prosody", "tshark"}, "tshark", SIGHUP, true},
        Interruption{"InterruptToTheGroup", false, {"prosody", "tshark"}, "tshark", SIGINT, true},
        Interruption{"TermToTheScriptAlone", false, {"prosody", "coturn"}, "prosody", SIGTERM, false},
        Interruption{"RunShModeTermToTheGroup", true, {"xvfb"}, "xvfb", SIGTERM, true}));

struct PolicyRun {
  const char* name;
  bool interrupted;
};
void PrintTo(const PolicyRun& run, std::ostream* out) { *out << run.name; }

class InstallerWithUsersPolicyFile : public InstallerOnTemporaryRoot,
                                     public ::testing::WithParamInterface<PolicyRun> {};

// A policy file that was there before the run is the user's, interrupted
// run or not.
TEST_P(InstallerWithUsersPolicyFile, NeitherReplacesNorRemovesIt) {
  const bool interrupted = GetParam().interrupted;
  const std::string users_policy = "#!/bin/sh\n# this machine's own: no service starts here\nexit 101\n";
  WriteFile(Policy(), users_policy, 0755);
  InstallAllBut({"tests"}, {"prosody"});
  if (interrupted) {
    ASSERT_TRUE(StartInstallerUntilBlocked({"tests"}, "prosody")) << InstallerLog();
    kill(-installer_->pid(), SIGTERM);
    ASSERT_TRUE(WaitForInstallerEnd(120000)) << "the installer did not end";
  } else {
    ASSERT_EQ(RunInstaller({"tests"}), 0) << output_;
  }
  EXPECT_EQ(ReadFile(state_ + "/policy-during-install"), users_policy);
  EXPECT_EQ(ReadFile(Policy()), users_policy);
  EXPECT_EQ(access(Policy().c_str(), X_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, InstallerWithUsersPolicyFile,
                         ::testing::Values(PolicyRun{"Completed", false}, PolicyRun{"Interrupted", true}));

TEST_F(InstallerOnTemporaryRoot, ASecondRunInstallsNothingAndTouchesNoUnit) {
  InstallAllBut({"tests"}, {"prosody", "tshark"});
  ASSERT_EQ(RunInstaller({"tests"}), 0) << output_;
  // One refresh of the package lists, one installation of just what was
  // missing.
  const std::vector<std::vector<std::string>> calls = AptGetCalls();
  ASSERT_EQ(calls.size(), 2u) << ReadFile(state_ + "/apt-get.calls");
  EXPECT_EQ(calls[0].at(0), "update");
  std::vector<std::string> installed;
  for (const std::string& word : calls[1]) {
    if (word != "install" && word[0] != '-') installed.push_back(word);
  }
  EXPECT_EQ(installed, (std::vector<std::string>{"prosody", "tshark"}));

  const std::map<std::string, std::string> tree = Tree();
  fs::remove(state_ + "/apt-get.calls");
  ASSERT_EQ(RunInstaller({"tests"}), 0) << output_;
  EXPECT_FALSE(Present(state_ + "/apt-get.calls")) << ReadFile(state_ + "/apt-get.calls");
  EXPECT_EQ(Tree(), tree);
}

}  // namespace
