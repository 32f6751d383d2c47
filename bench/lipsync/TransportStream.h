// A transport stream as the receiver got it, taken apart into its PES
// packets: for each its stream id, its presentation stamp (90 kHz) and the
// place of its last byte in the stream, so that it can be matched to the
// frame that brought it. Written from the packet and PES layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lipsync {

struct PesPacket {
  int pid = -1;
  int streamId = -1;  // 0xE0.. pictures, 0xC0.. sound
  int64_t pts = -1;   // 90 kHz ticks; -1 when the header carries none
  size_t lastByte = 0;  // in the stream: the last byte of its last transport packet
  std::vector<uint8_t> payload;  // the elementary stream's bytes
};

class TransportStream {
 public:
  static constexpr int64_t kTicksPerSecond = 90000;

  // Takes `bytes` apart; false when they hold no transport packet. A PES
  // packet counts only once it is known to be whole: its stated length is
  // in, or a later packet of its PID has begun. So the one that the stop
  // cut off is left out.
  bool Read(const std::string& bytes);

  // Each PID's packets in the order they came; of different PIDs, in the
  // order they were found whole.
  const std::vector<PesPacket>& Packets() const { return m_Packets; }

 private:
  struct Assembly {
    PesPacket packet;
    size_t statedLength = 0;  // of the payload; 0: not stated (pictures)
  };

  void Begin(int pid, const uint8_t* data, size_t length, size_t lastByte);
  void Continue(int pid, const uint8_t* data, size_t length, size_t lastByte);
  void Finish(int pid);

  std::vector<PesPacket> m_Packets;
  std::map<int, Assembly> m_Open;  // by PID
};

}  // namespace lipsync
