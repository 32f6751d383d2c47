#include "QVPlayer/DataMsgHeader.h"

#include "QVPlayer/AuthByteOrder.h"

std::array<uint8_t, DataMsgHeader::kSize> DataMsgHeader::ToBytes() const {
  std::array<uint8_t, kSize> bytes{};
  auth_byte_order::PutBigEndian16(&bytes[0], type);
  auth_byte_order::PutBigEndian16(&bytes[4], length);
  auth_byte_order::PutBigEndian16(&bytes[6], ticket);
  return bytes;
}

bool DataMsgHeader::FromBytes(const uint8_t* bytes, size_t length, DataMsgHeader* header) {
  if (bytes == nullptr || length < kSize) return false;
  header->type = auth_byte_order::GetBigEndian16(&bytes[0]);
  header->length = auth_byte_order::GetBigEndian16(&bytes[4]);
  header->ticket = auth_byte_order::GetBigEndian16(&bytes[6]);
  return true;
}
