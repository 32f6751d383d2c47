// What a test learns about the hosts that tools/netns/with-netns made for it,
// and a way to run a process on one of the other hosts.
//
// Hosts are numbered from 1 as in their addresses: host i is 192.0.2.i (and
// 198.51.100.i with a second network); the test itself runs on host 1.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvtest {

struct NetnsHost {
  std::string ns;        // network namespace name, as `ip netns` knows it
  std::string hostname;  // host name inside that host's UTS namespace
  std::string address;   // 192.0.2.i
  std::string address2;  // 198.51.100.i, empty without a second network
};

namespace netns_detail {

inline std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

inline std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ',')) parts.push_back(part);
  return parts;
}

inline bool SameInode(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace netns_detail

inline std::vector<NetnsHost> Hosts() {
  using netns_detail::Env;
  using netns_detail::SplitCommas;
  const auto names = SplitCommas(Env("QV_NETNS_HOSTS"));
  const auto hostnames = SplitCommas(Env("QV_NETNS_HOSTNAMES"));
  const auto addresses = SplitCommas(Env("QV_NETNS_ADDRS"));
  const auto addresses2 = SplitCommas(Env("QV_NETNS_ADDRS2"));
  std::vector<NetnsHost> hosts;
  for (size_t i = 0; i < names.size(); ++i) {
    NetnsHost host;
    host.ns = names[i];
    host.hostname = i < hostnames.size() ? hostnames[i] : std::string();
    host.address = i < addresses.size() ? addresses[i] : std::string();
    host.address2 = i < addresses2.size() ? addresses2[i] : std::string();
    hosts.push_back(host);
  }
  return hosts;
}

inline size_t HostCount() { return Hosts().size(); }

// Host i (1-based; Peer(1) is the test's own host). Throws when there is none.
inline NetnsHost Peer(size_t i) {
  const auto hosts = Hosts();
  if (i < 1 || i > hosts.size())
    throw std::out_of_range("no test host " + std::to_string(i) + " (QV_NETNS_HOSTS has " +
                            std::to_string(hosts.size()) + ")");
  return hosts[i - 1];
}

inline std::string SelfNamespace() { return netns_detail::Env("QV_NETNS_SELF"); }
inline std::string BroadcastAddress() { return netns_detail::Env("QV_NETNS_BROADCAST"); }
inline std::string SecondBroadcastAddress() { return netns_detail::Env("QV_NETNS_BROADCAST2"); }

// Empty when the process runs in the namespace with-netns made for it;
// otherwise why not. The check compares the namespace itself, not only the
// variable, so a test started by hand with a copied environment still refuses
// to broadcast into a real network.
inline std::string WhyNotInsideTestNamespace() {
  const std::string self = SelfNamespace();
  if (self.empty())
    return "QV_NETNS_SELF is not set: run this test through tools/netns/with-netns "
           "(qv_test(... NETNS <n>)); LAN broadcasts are never sent in the root namespace";
  if (!netns_detail::SameInode("/proc/self/ns/net", "/run/netns/" + self))
    return "this process is not in the network namespace " + self +
           " named by QV_NETNS_SELF; refusing to broadcast outside the test namespaces";
  return std::string();
}

inline bool InsideTestNamespace() { return WhyNotInsideTestNamespace().empty(); }

// A process on another test host, started in its namespace under its host
// name, stopped by its process id when the object goes away.
class PeerProcess {
 public:
  // Runs argv on host `host` (1-based). stdout and stderr go to output_path
  // when it is given, else they are inherited.
  PeerProcess(size_t host, const std::vector<std::string>& argv, const std::string& output_path = "")
      : host_(Peer(host)) {
    std::vector<std::string> command = {"ip", "netns", "exec", host_.ns, "unshare", "--uts", "sh", "-c",
                                        "hostname \"$0\" && exec \"$@\"", host_.hostname};
    command.insert(command.end(), argv.begin(), argv.end());
    Start(command, output_path);
  }

  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  ~PeerProcess() { Stop(); }

  pid_t pid() const { return pid_; }
  const NetnsHost& host() const { return host_; }

  // True while the process has not ended.
  bool Running() {
    if (pid_ <= 0 || exited_) return false;
    return !TryReap();
  }

  // Waits up to timeout_ms for the process to end on its own; returns its
  // exit status (waitpid form) or -1 when it still runs.
  int WaitForExit(int timeout_ms) {
    if (pid_ <= 0) return -1;
    if (exited_ || Reap(timeout_ms)) return status_;
    return -1;
  }

  // SIGTERM, a bounded wait, then SIGKILL. Returns the exit status.
  int Stop(int grace_ms = 3000) {
    if (pid_ <= 0 || exited_) return status_;
    kill(pid_, SIGTERM);
    if (!Reap(grace_ms)) {
      kill(pid_, SIGKILL);
      Reap(-1);
    }
    return status_;
  }

 private:
  void Start(const std::vector<std::string>& command, const std::string& output_path) {
    std::vector<char*> args;
    for (const auto& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed in a threaded test process.
    const int output = output_path.empty() ? -1 : open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!output_path.empty() && output < 0) throw std::runtime_error("cannot open " + output_path);
    pid_ = fork();
    if (pid_ < 0) {
      if (output >= 0) close(output);
      throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
      if (output >= 0) {
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
      }
      execvp(args[0], args.data());
      _exit(127);
    }
    if (output >= 0) close(output);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }

  // Reaps the child when it ends within timeout_ms (-1: no limit). The wait
  // is on a pidfd; only a kernel without pidfd_open falls back to short sleeps.
  bool Reap(int timeout_ms) {
    if (pidfd_ >= 0) return ReapAfterPoll(timeout_ms);
    for (int waited = 0;; waited += 10) {
      if (TryReap()) return true;
      if (timeout_ms >= 0 && waited >= timeout_ms) return false;
      usleep(10 * 1000);
    }
  }

  bool ReapAfterPoll(int timeout_ms) {
    pollfd fd{pidfd_, POLLIN, 0};
    int ready;
    do {
      ready = poll(&fd, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && TryReap();
  }

  bool TryReap() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exited_ = true;
    status_ = status;
    if (pidfd_ >= 0) {
      close(pidfd_);
      pidfd_ = -1;
    }
    return true;
  }

  NetnsHost host_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

}  // namespace qvtest
