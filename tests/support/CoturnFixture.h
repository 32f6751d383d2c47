// A private STUN/TURN relay for tests of the internet domain, started by the
// test and stopped by its process id.
//
// The relay (`turnserver -n`, no configuration file) runs in the foreground
// with everything it keeps in its own folder under /tmp (log, pid file, user
// database):
//   - one listening and relay address, 127.0.0.1 unless another is given
//     (a test host's address inside network namespaces), on a free port
//     (Port()) for UDP and TCP alike; no TLS or DTLS listeners, no CLI;
//   - long-term credentials for one test user (User(), Password()) in the
//     realm Realm();
//   - loopback peers allowed, since the tests' peers live on 127.0.0.1;
//   - a verbose log of every allocation, permission and channel (Log()).
//
// Use:
//   class MyTest : public qvtest::CoturnFixture {};
//   TEST_F(MyTest, X) {
//     // allocate at relay().Address():relay().Port() as relay().User()
//     EXPECT_TRUE(relay().WaitForLog("ALLOCATE processed, success"));
//   }
// The relay's log is printed when a test fails.
//
// All of it runs on the test's main thread; the relay itself is another
// process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/LocalProcess.h"  // LocalProcess

namespace qvtest {

constexpr const char kRelayTestRealm[] = "qv.test";
constexpr const char kRelayTestUser[] = "relay-user";
constexpr const char kRelayTestPassword[] = "relay-secret";

class CoturnServer {
 public:
  explicit CoturnServer(const std::string& address = "127.0.0.1", const std::string& user = kRelayTestUser,
                        const std::string& password = kRelayTestPassword)
      : address_(address), user_(user), password_(password) {
    if (inet_pton(AF_INET, address_.c_str(), &in_address_) != 1)
      throw std::invalid_argument("the relay needs an IPv4 address, not " + address_);
    char folder[] = "/tmp/qv-coturn.XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder for the relay");
    folder_ = folder;
    StartOnAFreePort();
  }
  CoturnServer(const CoturnServer&) = delete;
  CoturnServer& operator=(const CoturnServer&) = delete;

  ~CoturnServer() {
    if (process_) process_->Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& Address() const { return address_; }
  int Port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  const char* Realm() const { return kRelayTestRealm; }
  const std::string& Folder() const { return folder_; }
  pid_t pid() const { return process_->pid(); }

  // The relay's own log; what it printed outside the log (start-up errors)
  // is in Output().
  std::string Log() const { return ReadFile(LogPath()); }
  std::string Output() const { return ReadFile(folder_ + "/turnserver.out"); }

  // The relay logs from its own threads, a little after it answered; this
  // waits (bounded) until the log holds `text`.
  bool WaitForLog(const std::string& text, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (process_->WaitForExit(20) != -1) return Log().find(text) != std::string::npos;
    }
    return true;
  }

 private:
  static constexpr int kStartAttempts = 5;
  static constexpr int kReadyTimeoutMs = 30000;

  std::string LogPath() const { return folder_ + "/turnserver.log"; }
  std::string Endpoint() const { return address_ + ":" + std::to_string(port_); }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  sockaddr_in SocketAddress(int port) const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = in_address_;
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
  }

  bool Binds(int type, int port) const {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in address = SocketAddress(port);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return bound;
  }

  // A port that was free for UDP and TCP a moment ago. Another process may
  // take it before the relay binds it; StartOnAFreePort then tries another.
  int FreePort() const {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (fd < 0) throw std::runtime_error("cannot make a socket");
      sockaddr_in address = SocketAddress(0);
      socklen_t length = sizeof(address);
      const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                         getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
      close(fd);
      if (!bound) throw std::runtime_error("cannot bind a UDP socket on " + address_);
      const int port = ntohs(address.sin_port);
      if (Binds(SOCK_STREAM, port)) return port;
    }
    throw std::runtime_error("no port on " + address_ + " is free for both UDP and TCP");
  }

  std::vector<std::string> Command() const {
    return {"turnserver", "-n",
            "--listening-ip", address_,
            "--relay-ip", address_,
            "--listening-port", std::to_string(port_),
            "--no-tls", "--no-dtls", "--no-cli", "--no-rfc5780",
            "--lt-cred-mech", "--user", user_ + ":" + password_, "--realm", kRelayTestRealm,
            "--allow-loopback-peers",
            "--relay-threads", "1",
            "--log-file", LogPath(), "--simple-log", "--no-stdout-log", "--verbose",
            "--pidfile", folder_ + "/turnserver.pid",
            "--db", folder_ + "/turndb"};
  }

  void StartOnAFreePort() {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
      port_ = FreePort();
      std::error_code ignored;
      std::filesystem::remove(LogPath(), ignored);
      process_ = std::make_unique<LocalProcess>(Command(), std::vector<std::string>{}, folder_ + "/turnserver.out");
      if (WaitUntilServing()) return;
      process_->Stop();  // the port was taken meanwhile
    }
    throw std::runtime_error("the relay found no free port in " + std::to_string(kStartAttempts) +
                             " attempts:\n" + Log());
  }

  // Ready once the relay says both listeners are open, answers a STUN
  // binding request on the port, and holds every socket on that port
  // itself: the relay shares its listening port with any process of the
  // same user (SO_REUSEPORT), so a second relay started on the same port
  // would bind it without an error and take some of the datagrams. False
  // when the port turned out to be taken.
  bool WaitUntilServing() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
    const std::string udp = "UDP listener opened on: " + Endpoint();
    const std::string tcp = "TCP listener opened on : " + Endpoint();
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string log = Log();
      if (log.find("Cannot bind") != std::string::npos) return false;
      if (log.find(udp) != std::string::npos && log.find(tcp) != std::string::npos && AnswersStunBinding())
        return OwnsEveryListenerOnItsPort();
      if (process_->WaitForExit(20) != -1)
        throw std::runtime_error("the relay ended at start-up:\n" + Output() + "\n" + Log());
    }
    throw std::runtime_error("the relay did not serve within 30 s:\n" + Log());
  }

  // A STUN binding request (RFC 5389) and the success response that
  // carries its transaction id.
  bool AnswersStunBinding() const {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    std::array<uint8_t, 20> request = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    std::random_device random;
    for (size_t i = 8; i < request.size(); ++i) request[i] = static_cast<uint8_t>(random());
    const sockaddr_in server = SocketAddress(port_);
    bool answered = false;
    if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&server),
               sizeof(server)) == static_cast<ssize_t>(request.size())) {
      pollfd readable{fd, POLLIN, 0};
      std::array<uint8_t, 512> response{};
      if (poll(&readable, 1, 200) == 1) {
        const ssize_t length = recv(fd, response.data(), response.size(), 0);
        answered = length >= 20 && response[0] == 0x01 && response[1] == 0x01 &&
                   std::equal(request.begin() + 4, request.end(), response.begin() + 4);
      }
    }
    close(fd);
    return answered;
  }

  // Socket inodes in /proc/net/{udp,tcp} bound to port_ on any address
  // (for TCP, listeners only).
  std::set<std::string> SocketsOnPort(const std::string& table, bool listenersOnly) const {
    std::set<std::string> inodes;
    std::ifstream in("/proc/net/" + table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      const size_t colon = local.find(':');
      if (colon == std::string::npos) continue;
      if (std::stoi(local.substr(colon + 1), nullptr, 16) != port_) continue;
      if (listenersOnly && state != "0A") continue;
      inodes.insert(inode);
    }
    return inodes;
  }

  std::set<std::string> SocketsOfTheRelay() const {
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(process_->pid()) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
      std::error_code unreadable;
      const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
      if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
  }

  bool OwnsEveryListenerOnItsPort() const {
    const std::set<std::string> udp = SocketsOnPort("udp", false);
    const std::set<std::string> tcp = SocketsOnPort("tcp", true);
    const std::set<std::string> own = SocketsOfTheRelay();
    if (udp.empty() || tcp.empty()) return false;
    for (const auto& inode : udp) {
      if (!own.count(inode)) return false;
    }
    for (const auto& inode : tcp) {
      if (!own.count(inode)) return false;
    }
    return true;
  }

  std::string address_;
  in_addr in_address_{};
  std::string user_;
  std::string password_;
  std::string folder_;
  int port_ = 0;
  std::unique_ptr<LocalProcess> process_;
};

// One private relay per test; its log is printed when the test fails.
class CoturnFixture : public ::testing::Test {
 protected:
  void SetUp() override { relay_ = std::make_unique<CoturnServer>(); }

  void TearDown() override {
    if (HasFailure() && relay_) {
      std::fprintf(stderr, "--- relay log (%s) ---\n%s\n%s\n", relay_->Folder().c_str(), relay_->Output().c_str(),
                   relay_->Log().c_str());
    }
    relay_.reset();
  }

  CoturnServer& relay() { return *relay_; }

 private:
  std::unique_ptr<CoturnServer> relay_;
};

}  // namespace qvtest
