// What the LAN discovery tests inside the test namespaces share: the
// receiver emulator and its events, a recorder of reported peers, and a UDP
// listener that tells which address each datagram was sent to.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/sigslot.h"
#include "QVPlayer/BelongingsRecord.h"
#include "tests/support/NetnsEnvironment.h"

#define REQUIRE_TEST_NAMESPACE() \
  ASSERT_TRUE(qvtest::InsideTestNamespace()) << qvtest::WhyNotInsideTestNamespace()

namespace landisc {

// Generous bounds: the waits end as soon as what they wait for happens.
constexpr int kEventWaitMs = 20000;
constexpr int kPollStepMs = 50;

inline std::string MakeTempDir() {
  char pattern[] = "/tmp/landisc-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? std::string(dir) : std::string("/tmp");
}

// The emulator's JSON-line events file, read afresh on every look.
class EmulatorEvents {
 public:
  explicit EmulatorEvents(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  std::vector<std::string> Lines(const std::string& event) const {
    std::vector<std::string> lines;
    std::ifstream in(path_);
    const std::string tag = "\"event\": \"" + event + "\"";
    for (std::string line; std::getline(in, line);)
      if (line.find(tag) != std::string::npos) lines.push_back(line);
    return lines;
  }

  // Waits (bounded, polling the file) until `done` holds for the lines of
  // `event`.
  bool WaitFor(const std::string& event,
               const std::function<bool(const std::vector<std::string>&)>& done,
               int timeout_ms = kEventWaitMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (done(Lines(event))) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
    }
  }

 private:
  std::string path_;
};

// A field of one JSON line: a quoted text without its quotes, or a bare
// value as written.
inline std::string Field(const std::string& line, const std::string& key) {
  const std::regex quoted("\"" + key + "\": \"([^\"]*)\"");
  const std::regex bare("\"" + key + "\": ([^,}]*)");
  std::smatch match;
  if (std::regex_search(line, match, quoted)) return match[1];
  if (std::regex_search(line, match, bare)) return match[1];
  return std::string();
}

inline std::string EmulatorScript() {
  return std::string(QV_SOURCE_DIR) + "/tools/receiver-emulator/receiver_emulator.py";
}

inline std::vector<std::string> EmulatorCommand(const std::string& user, const std::string& password,
                                                const std::string& events_path,
                                                const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {"python3",  EmulatorScript(), "--user",   user,
                                   "--password", password,       "--login-code", "4711",
                                   "--events", events_path};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// Copies of the records a signal of (domain, code, record) reports, on
// whatever thread reports them.
class PeerRecorder : public sigslot::has_slots<> {
 public:
  template <class Domain>
  void OnPeer(Domain*, int code, BelongingsRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    codes_.push_back(code);
    records_.push_back(record);
    changed_.notify_all();
  }

  // The first record for which `match` holds, waiting for it (bounded).
  std::optional<BelongingsRecord> WaitFor(const std::function<bool(const BelongingsRecord&)>& match,
                                          int timeout_ms = kEventWaitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<BelongingsRecord> found;
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const BelongingsRecord& record : records_)
        if (match(record)) {
          found = record;
          return true;
        }
      return false;
    });
    return found;
  }

  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
  }

  std::vector<int> codes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_;
  }

 private:
  std::mutex mutex_;  // guards records_ and codes_ between the reporting thread and the test
  std::condition_variable changed_;
  std::vector<BelongingsRecord> records_;
  std::vector<int> codes_;
};

struct Datagram {
  std::vector<uint8_t> bytes;
  std::string from;         // source address
  std::string destination;  // the address it was sent to (a broadcast address, say)
};

// A UDP socket on any address that also hears broadcasts and learns each
// datagram's destination address.
class DatagramListener {
 public:
  explicit DatagramListener(int port) {
    sock_ = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(sock_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(sock_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    bound_ = bind(sock_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  }
  ~DatagramListener() { close(sock_); }
  DatagramListener(const DatagramListener&) = delete;
  DatagramListener& operator=(const DatagramListener&) = delete;

  bool bound() const { return bound_; }

  std::optional<Datagram> Receive(int timeout_ms) {
    pollfd fd{sock_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return std::nullopt;
    uint8_t buffer[2048];
    char control[256];
    sockaddr_in from{};
    iovec io{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = recvmsg(sock_, &message, 0);
    if (received < 0) return std::nullopt;
    Datagram datagram;
    datagram.bytes.assign(buffer, buffer + received);
    datagram.from = Text(from.sin_addr);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
        datagram.destination = Text(reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr);
    }
    return datagram;
  }

 private:
  static std::string Text(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
  }

  int sock_ = -1;
  bool bound_ = false;
};

// Sends one datagram (unicast) from an ephemeral port.
inline bool SendDatagram(const std::string& to, int port, const void* data, size_t length) {
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, to.c_str(), &target.sin_addr);
  const ssize_t sent =
      sendto(sock, data, length, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
  close(sock);
  return sent == static_cast<ssize_t>(length);
}

}  // namespace landisc
