#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_MULTICHANNELHEADER_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_MULTICHANNELHEADER_H_

#include <cstddef>
#include <cstdint>

namespace qvjingle {

// The header in front of every data record on the "data" stream, 8 bytes:
// 0xAA, 0x55, the sub-channel id, a reserved byte (not read), and the
// payload length as a 32-bit little-endian word. The payload follows.
struct MultiChannelHeader {
  static constexpr size_t kSize = 8;
  static constexpr uint8_t kMagic0 = 0xAA;
  static constexpr uint8_t kMagic1 = 0x55;

  uint8_t sub_channel = 0;
  uint32_t payload_length = 0;

  void Write(uint8_t* out) const;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_MULTICHANNELHEADER_H_
