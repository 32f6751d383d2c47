/*
 * Converts the packet header to and from its 8 wire bytes. A data packet with length 300 and
 * ticket 5 becomes 00 04 00 00 01 2C 00 05; the zeroed array supplies the reserved pair.
 */
#include "QVPlayer/DataMsgHeader.h"

#include "base/ByteOrder.h"

std::array<uint8_t, DataMsgHeader::kSize> DataMsgHeader::ToBytes() const {
  std::array<uint8_t, kSize> bytes{};
  talk_base::PutBigEndian16(&bytes[0], type);
  talk_base::PutBigEndian16(&bytes[4], length);
  talk_base::PutBigEndian16(&bytes[6], ticket);
  return bytes;
}

bool DataMsgHeader::FromBytes(const uint8_t* bytes, size_t length, DataMsgHeader* header) {
  if (bytes == nullptr || length < kSize) return false;
  header->type = talk_base::GetBigEndian16(&bytes[0]);
  header->length = talk_base::GetBigEndian16(&bytes[4]);
  header->ticket = talk_base::GetBigEndian16(&bytes[6]);
  return true;
}
