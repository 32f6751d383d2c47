// The relay allocation host of the internet-domain tests: a small HTTP
// server (tests/support/relay_allocation_server.py) that hands a relay's
// address and credentials to a client that shows the relay token, the way
// the port allocator asks for them. Started by the test and stopped by its
// process id.
//
//   qvtest::RelayAllocationServer allocations(relay(), "the-token");
//   // GET allocations.Url() with the token in X-Talk-Google-Relay-Auth and
//   // X-Google-Relay-Auth; the answer's key=value lines name the relay.
//   EXPECT_NE(allocations.RequestLog().find("User-Agent=\"QVBelongings\""), std::string::npos);
//
// RequestLog() holds one line per answered request, written before the
// answer left (the format is in the script). The test's main thread runs
// all of it.
//
// The script is found through QV_SOURCE_DIR, the source tree's root, which
// the test's CMake target defines.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/CoturnFixture.h"  // CoturnServer
#include "tests/support/LocalProcess.h"   // LocalProcess

#ifndef QV_SOURCE_DIR
#error "RelayAllocationServer.h needs QV_SOURCE_DIR, the source tree's root"
#endif

namespace qvtest {

// What the server answers with.
struct RelayAllocation {
  std::string ip;
  int udpPort = 0;
  int tcpPort = 0;
  int ssltcpPort = 0;  // 0: the relay has no SSL-TCP listener
  std::string username;
  std::string password;
};

class RelayAllocationServer {
 public:
  RelayAllocationServer(const RelayAllocation& allocation, const std::string& token,
                        const std::string& address = "127.0.0.1")
      : address_(address) {
    char folder[] = "/tmp/qv-relay-allocation.XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder for the relay allocation server");
    folder_ = folder;
    Start(allocation, token);
  }

  // Hands out `relay`: UDP and TCP on its port, no SSL-TCP (it has no TLS
  // listener), its test user.
  RelayAllocationServer(const CoturnServer& relay, const std::string& token)
      : RelayAllocationServer(
            RelayAllocation{relay.Address(), relay.Port(), relay.Port(), 0, relay.User(), relay.Password()}, token,
            relay.Address()) {}

  RelayAllocationServer(const RelayAllocationServer&) = delete;
  RelayAllocationServer& operator=(const RelayAllocationServer&) = delete;

  ~RelayAllocationServer() {
    if (process_) process_->Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& Address() const { return address_; }
  int Port() const { return port_; }
  std::string Url() const { return "http://" + address_ + ":" + std::to_string(port_) + "/create_session"; }
  const std::string& Folder() const { return folder_; }
  pid_t pid() const { return process_->pid(); }

  std::string RequestLog() const { return ReadFile(folder_ + "/requests.log"); }
  // What the interpreter printed (start-up errors, tracebacks).
  std::string Output() const { return ReadFile(folder_ + "/server.out"); }

 private:
  static constexpr int kReadyTimeoutMs = 30000;

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void Start(const RelayAllocation& allocation, const std::string& token) {
    const std::string portFile = folder_ + "/port";
    // Debian's own interpreter: the script needs nothing beyond its standard library.
    process_ = std::make_unique<LocalProcess>(
        std::vector<std::string>{"/usr/bin/python3", QV_SOURCE_DIR "/tests/support/relay_allocation_server.py",
                                 "--address", address_, "--port-file", portFile, "--log",
                                 folder_ + "/requests.log", "--token", token, "--relay-ip", allocation.ip,
                                 "--udp-port", std::to_string(allocation.udpPort), "--tcp-port",
                                 std::to_string(allocation.tcpPort), "--ssltcp-port",
                                 std::to_string(allocation.ssltcpPort), "--username", allocation.username,
                                 "--password", allocation.password},
        std::vector<std::string>{}, folder_ + "/server.out");
    port_ = WaitForPort(portFile);
  }

  // The server binds a port of its own choosing and names it in the port
  // file once it listens; tries every 20 ms for at most 30 s.
  int WaitForPort(const std::string& portFile) {
    for (int waited = 0; waited < kReadyTimeoutMs; waited += 20) {
      std::ifstream in(portFile);
      int port = 0;
      if (in >> port && port > 0) return port;
      if (process_->WaitForExit(20) != -1)
        throw std::runtime_error("the relay allocation server ended at start-up:\n" + Output());
    }
    throw std::runtime_error("the relay allocation server did not listen within 30 s:\n" + Output());
  }

  std::string address_;
  std::string folder_;
  int port_ = 0;
  std::unique_ptr<LocalProcess> process_;
};

}  // namespace qvtest
