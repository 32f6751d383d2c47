// What a test learns about the hosts that tools/netns/with-netns made for it,
// and a way to run a process on one of the other hosts.
//
// Hosts are numbered from 1 as in their addresses: host i is 192.0.2.i (and
// 198.51.100.i with a second network); the test itself runs on host 1.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/LocalProcess.h"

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
// name, stopped by its process id when the object goes away (and when the
// test that started it crashes, as every LocalProcess).
class PeerProcess {
 public:
  // Runs argv on host `host` (1-based). stdout and stderr go to output_path
  // when it is given, else they are inherited.
  PeerProcess(size_t host, const std::vector<std::string>& argv, const std::string& output_path = "")
      : host_(Peer(host)), process_(InHost(host_, argv), {}, output_path) {}

  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  pid_t pid() const { return process_.pid(); }
  const NetnsHost& host() const { return host_; }

  // True while the process has not ended.
  bool Running() { return process_.Running(); }

  // Waits up to timeout_ms for the process to end on its own; returns its
  // exit status (waitpid form) or -1 when it still runs.
  int WaitForExit(int timeout_ms) { return process_.WaitForExit(timeout_ms); }

  // SIGTERM, a bounded wait, then SIGKILL. Returns the exit status.
  int Stop(int grace_ms = 3000) { return process_.Stop(grace_ms); }

 private:
  // Each step execs the next, so the process id is the command's own.
  static std::vector<std::string> InHost(const NetnsHost& host, const std::vector<std::string>& argv) {
    std::vector<std::string> command = {"ip", "netns", "exec", host.ns, "unshare", "--uts", "sh", "-c",
                                        "hostname \"$0\" && exec \"$@\"", host.hostname};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
  }

  NetnsHost host_;
  LocalProcess process_;
};

}  // namespace qvtest
