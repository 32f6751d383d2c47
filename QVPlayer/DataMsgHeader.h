#ifndef QVPLAYER_DATAMSGHEADER_H_
#define QVPLAYER_DATAMSGHEADER_H_

#include <array>
#include <cstddef>
#include <cstdint>

// The 8-byte header before every data packet. On the wire, each field
// big-endian: type (2), reserved (2, written as 0, ignored on reading),
// payload length (2), ticket (2: the sending side's sender handle, by which
// the receiving side routes the packet). The payload follows directly.
struct DataMsgHeader {
  static constexpr size_t kSize = 8;
  static constexpr uint16_t kTypeData = 4;
  // The widths of the length and ticket fields.
  static constexpr int kMaxPayloadBytes = 0xFFFF;
  static constexpr int kMaxTicket = 0xFFFF;

  uint16_t type = kTypeData;
  uint16_t length = 0;
  uint16_t ticket = 0;

  std::array<uint8_t, kSize> ToBytes() const;
  // False, leaving `header` as it was, when fewer than kSize bytes are given.
  static bool FromBytes(const uint8_t* bytes, size_t length, DataMsgHeader* header);
};

#endif  // QVPLAYER_DATAMSGHEADER_H_
