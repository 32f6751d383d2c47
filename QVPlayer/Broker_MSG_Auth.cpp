/*
 * Packs and unpacks the message header, fills and reads the zero-padded text fields, and pins the
 * payload layout at compile time. ToBytes and FromBytes are inverses that place each field by its
 * byte position, whatever the host's byte order. SetText and TextOf work on raw field memory, so
 * both depend on being given the field's true size.
 */
#include "QVPlayer/Broker_MSG_Auth.h"

#include <algorithm>
#include <cstring>

#include "base/ByteOrder.h"

using namespace talk_base;

std::array<uint8_t, Broker_MSG_Auth::HeaderType::kSize> Broker_MSG_Auth::HeaderType::ToBytes()
    const {
  std::array<uint8_t, kSize> bytes{};
  // Type 1, format 1 and length 300 (0x012C) give the bytes 00 01 01 00 01 2C.
  PutBigEndian16(&bytes[0], type);
  bytes[2] = format;
  bytes[3] = reserved;
  PutBigEndian16(&bytes[4], length);
  return bytes;
}

bool Broker_MSG_Auth::HeaderType::FromBytes(const uint8_t* bytes, size_t length,
                                            HeaderType* header) {
  if (bytes == nullptr || length < kSize) {
    return false;
  }
  header->type = GetBigEndian16(&bytes[0]);
  header->format = bytes[2];
  header->reserved = bytes[3];
  header->length = GetBigEndian16(&bytes[4]);
  return true;
}

std::string Broker_MSG_Auth::TextOf(const char* field, size_t size) {
  // strnlen stops at `size`, so a full field without a terminator is not read past its end.
  return std::string(field, strnlen(field, size));
}

bool Broker_MSG_Auth::SetText(char* field, size_t size, size_t max_chars,
                              const std::string& text) {
  // With a 32-byte field, max_chars 31 and a text of 40 bytes, 31 are copied, the last byte stays
  // zero and the result is false.
  const size_t limit = std::min(size, max_chars);
  const size_t copied = std::min(limit, text.size());
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), copied);
  return copied == text.size();
}

// The in-memory records mirror the fixed form, so the offsets noted in the
// header stay true; the wire is still written field by field.
using Request = Broker_MSG_Auth::PayloadType::AuthRequestType;
using Response = Broker_MSG_Auth::PayloadType::AuthResponseType;
static_assert(sizeof(Request) == Broker_MSG_Auth::PayloadType::kSize, "request layout");
static_assert(sizeof(Response) == Broker_MSG_Auth::PayloadType::kSize, "response layout");
static_assert(offsetof(Request, Requirements) == 124 && offsetof(Request, PeerName) == 140 &&
                  offsetof(Request, Default) == 172,
              "request offsets");
static_assert(offsetof(Response, Requirements) == 24 && offsetof(Response, VideoSize) == 40,
              "response offsets");
