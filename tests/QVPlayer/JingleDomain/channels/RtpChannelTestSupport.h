// Helpers of the RTP channel tests: a network interface that hands a
// sending channel's packets straight to a receiving channel, and the sound
// frames as the streaming gate writes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/channels/MediaChannel.h"
#include "base/ByteOrder.h"

namespace qvtest {

// Packets from the sending side's relay thread go to `deliver` (a receiving
// channel's OnPacketReceived, or a recorder); each is also kept.
class DirectInterface : public qvjingle::MediaChannel::NetworkInterface {
 public:
  explicit DirectInterface(std::function<void(const char*, size_t)> deliver)
      : deliver_(std::move(deliver)) {}

  int SendPacket(const char* data, size_t length) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      packets_.emplace_back(data, length);
    }
    if (deliver_) deliver_(data, length);
    return static_cast<int>(length);
  }
  int SendRtcp(const char*, size_t) override { return -1; }
  int SetOption(int, int, int) override { return -1; }

  std::vector<std::string> Packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_.size();
  }

 private:
  std::function<void(const char*, size_t)> deliver_;
  std::mutex mutex_;
  std::vector<std::string> packets_;
};

// A sound frame as the gate writes it: length word, time stamp, payload.
inline std::string GateFrame(const std::string& payload, uint32_t time_stamp = 0x01020304) {
  std::string frame(8, '\0');
  talk_base::PutLittleEndian32(reinterpret_cast<uint8_t*>(&frame[0]),
                               static_cast<uint32_t>(payload.size()));
  talk_base::PutLittleEndian32(reinterpret_cast<uint8_t*>(&frame[4]), time_stamp);
  return frame + payload;
}

// The RTP header fields of a packet (network byte order on the wire).
struct RtpHeader {
  int payload_type;
  uint16_t sequence;
  uint32_t time_stamp;
  std::string payload;
};

inline bool ParseRtp(const std::string& packet, RtpHeader* header) {
  if (packet.size() < 12) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(packet.data());
  if ((bytes[0] >> 6) != 2) return false;
  const size_t csrc = bytes[0] & 0x0f;
  const size_t start = 12 + 4 * csrc;
  if (packet.size() < start) return false;
  header->payload_type = bytes[1] & 0x7f;
  header->sequence = talk_base::GetBigEndian16(bytes + 2);
  header->time_stamp = talk_base::GetBigEndian32(bytes + 4);
  header->payload = packet.substr(start);
  return true;
}

}  // namespace qvtest
