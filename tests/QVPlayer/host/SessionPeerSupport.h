// What the test programs that play a session's other side share: their
// "--key value" arguments, their "key=value" report lines, bounded waits,
// reading a session's pictures and sound as a receiver reads them, and
// finding another client of the account through a tracer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/QVStream.h"
#include "base/sigslot.h"
#include "common/QVObj.h"
#include "common/NotificationManager.h"

namespace sessionpeer {

constexpr uint32_t kPaceNoChange = 0x66180000;
constexpr size_t kMaxPictureBytes = 16 * 1024 * 1024;
constexpr int kReadTries = 3;
constexpr int kPollMs = 50;

struct Arguments {
  std::map<std::string, std::string> values;
  std::string Get(const std::string& key, const std::string& fallback = "") const {
    auto found = values.find(key);
    return found == values.end() ? fallback : found->second;
  }
  unsigned long Number(const std::string& key, unsigned long fallback) const {
    const std::string text = Get(key);
    return text.empty() ? fallback : std::strtoul(text.c_str(), nullptr, 0);
  }
};

inline Arguments Parse(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key.rfind("--", 0) == 0) key = key.substr(2);
    arguments.values[key] = argv[i + 1];
  }
  return arguments;
}

inline void Report(const std::string& key, const std::string& value) {
  std::printf("%s=%s\n", key.c_str(), value.c_str());
  std::fflush(stdout);
}

template <class Condition>
bool WaitUntil(Condition condition, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return true;
}

// Reads whatever the sound stream carries, so the host's sound never
// blocks on a full socket, and counts it. With `frames` it is read as a
// receiver reads sound frames, each 8-byte header (payload length, time
// stamp) then its payload: the internet domain's sound channel hands out
// whole frames only.
inline void DrainSound(QVStream* audio, bool frames, std::atomic<bool>* stop, std::atomic<size_t>* received) {
  uint8_t buffer[4096];
  while (!stop->load()) {
    size_t read = 0;
    int error = 0;
    const size_t wanted = frames ? 8 : sizeof buffer;
    talk_base::StreamResult result = audio->ReadWithTimeout(buffer, wanted, &read, &error, 0, 200000);
    if (frames && result == talk_base::SR_SUCCESS && read == wanted) {
      const uint32_t length = uint32_t(buffer[0]) | uint32_t(buffer[1]) << 8 | uint32_t(buffer[2]) << 16 |
                              uint32_t(buffer[3]) << 24;
      if (length > sizeof buffer) return;
      read = 0;
      if (length > 0) result = audio->ReadWithTimeout(buffer, length, &read, &error, 0, 200000);
    }
    *received += read;
    if (result == talk_base::SR_ERROR || result == talk_base::SR_EOS) return;
  }
}

inline bool ReadExactly(QVStream* stream, void* buffer, size_t length) {
  size_t read = 0;
  int error = 0;
  return stream->ReadAll(buffer, length, &read, &error, kReadTries) == talk_base::SR_SUCCESS && read == length;
}

// One pace word before every picture, as a receiver sends it, on the
// stream the hub gives for pace words (the video stream itself on the LAN,
// the control channel on the internet); the payloads go to `out` one after
// the other.
inline int ReadPictures(QVStream* video, QVStream* pace_stream, int wanted, std::ofstream* out) {
  int pictures = 0;
  std::vector<uint8_t> payload;
  for (; pictures < wanted; ++pictures) {
    const uint8_t pace[4] = {uint8_t(kPaceNoChange), uint8_t(kPaceNoChange >> 8), uint8_t(kPaceNoChange >> 16),
                             uint8_t(kPaceNoChange >> 24)};
    size_t written = 0;
    int error = 0;
    if (pace_stream->WriteAll(pace, sizeof pace, &written, &error) != talk_base::SR_SUCCESS) break;
    uint8_t header[8];
    if (!ReadExactly(video, header, sizeof header)) break;
    const uint32_t length = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                            uint32_t(header[3]) << 24;
    if (length == 0 || length > kMaxPictureBytes) break;
    payload.resize(length);
    if (!ReadExactly(video, payload.data(), length)) break;
    out->write(reinterpret_cast<const char*>(payload.data()), std::streamsize(length));
    out->flush();
  }
  return pictures;
}

inline void PostOption(const char* key, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(key, data);
}

// Keeps the first other client of the account that the tracer reports.
class PeerWaiter : public sigslot::has_slots<> {
 public:
  void OnPeer(QVLiveDomain*, int, BelongingsRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (found_ || record.m_DiscoveringState != 1 || record.jid.empty()) return;
    record_ = record;
    found_ = true;
  }
  bool Take(BelongingsRecord* record) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (found_) *record = record_;
    return found_;
  }

 private:
  std::mutex mutex_;  // guards record_ and found_
  BelongingsRecord record_;
  bool found_ = false;
};

}  // namespace sessionpeer
