#ifndef TESTS_SUPPORT_LOOPBACKEMULATOR_H_
#define TESTS_SUPPORT_LOOPBACKEMULATOR_H_

// The receiver emulator on 127.0.0.1 without discovery: it listens on a
// free reception port whose two session ports are free as well, dumps what
// it receives into a folder of its own and is stopped by its process id
// when this goes. What it received and answered is read from its JSON-line
// events. Given a place, it listens there instead: another loopback
// address (all of 127/8 is this host) lets it take a fixed port, such as
// the one a play always goes to, that 127.0.0.1 may have in use.

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LocalProcess.h"

namespace qvtest {

// Binds `fd` to 127.0.0.1:`port` (0: any free port).
inline bool BindLoopback(int fd, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

inline int BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A loopback port with its two neighbours free, just now; 0 when none was
// found.
inline int FreeLoopbackPortTriple() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fds[3] = {::socket(AF_INET, SOCK_STREAM, 0), ::socket(AF_INET, SOCK_STREAM, 0),
                  ::socket(AF_INET, SOCK_STREAM, 0)};
    int port = BindLoopback(fds[0], 0) ? BoundPort(fds[0]) : 0;
    if (port > 65533 || !BindLoopback(fds[1], port + 1) || !BindLoopback(fds[2], port + 2)) port = 0;
    for (int fd : fds) ::close(fd);
    if (port != 0) return port;
  }
  return 0;
}

// Where a LoopbackEmulator listens; port 0: a free one.
struct EmulatorPlace {
  std::string address = "127.0.0.1";
  int port = 0;
};

class LoopbackEmulator {
 public:
  static constexpr int kWaitMs = 30000;

  // `emulator` is the path of receiver_emulator.py; `arguments` are given
  // to it besides the loopback address, the port and the events file.
  LoopbackEmulator(const std::string& emulator, std::vector<std::string> arguments,
                   const std::string& config_json = "", const EmulatorPlace& place = EmulatorPlace()) {
    char pattern[] = "/tmp/qv-emulator-XXXXXX";
    dir_ = ::mkdtemp(pattern) ? pattern : "/tmp";
    events_ = dir_ + "/events.jsonl";
    std::vector<std::string> argv = {"python3", emulator, "--no-discovery", "--bind", place.address,
                                     "--events", events_, "--dump-dir", dir_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!config_json.empty()) {
      std::ofstream(dir_ + "/config.json") << config_json;
      argv.insert(argv.end(), {"--config", dir_ + "/config.json"});
    }
    // Another process may take a port between the check and the start.
    for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
      const int port = place.port != 0 ? place.port : FreeLoopbackPortTriple();
      std::vector<std::string> with_port = argv;
      with_port.insert(with_port.end(), {"--port", std::to_string(port)});
      process_ = std::make_unique<LocalProcess>(with_port, std::vector<std::string>{},
                                                dir_ + "/output.log");
      if (WaitForEvent("started", "", 1)) {
        port_ = port;
      } else {
        process_->Stop();
      }
    }
  }
  ~LoopbackEmulator() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  LoopbackEmulator(const LoopbackEmulator&) = delete;
  LoopbackEmulator& operator=(const LoopbackEmulator&) = delete;

  // 0 when the emulator did not start.
  int port() const { return port_; }
  // A file of its folder: its dumps ("video.h264", "audio.bin", ...) and
  // "events.jsonl".
  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  // Ends the emulator, so that its dumps are complete.
  void Stop() {
    if (process_) process_->Stop();
  }

  // Waits (bounded, reading the events file afresh) until `count` lines of
  // the event contain `text` and `text2`.
  bool WaitForEvent(const std::string& event, const std::string& text = "", size_t count = 1,
                    const std::string& text2 = "") {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      if (Lines(event, text, text2).size() >= count) return true;
      if (std::chrono::steady_clock::now() >= give_up || !process_->Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::vector<std::string> Lines(const std::string& event, const std::string& text,
                                 const std::string& text2 = "") const {
    std::vector<std::string> lines;
    std::ifstream in(events_);
    const std::string tag = "\"event\": \"" + event + "\"";
    for (std::string line; std::getline(in, line);) {
      if (line.find(tag) != std::string::npos && line.find(text) != std::string::npos &&
          line.find(text2) != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }

 private:
  std::string dir_;
  std::string events_;
  int port_ = 0;
  std::unique_ptr<LocalProcess> process_;
};

}  // namespace qvtest

#endif  // TESTS_SUPPORT_LOOPBACKEMULATOR_H_
