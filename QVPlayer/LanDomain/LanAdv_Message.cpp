/*
 * Builds and reads both kinds of LAN discovery datagram in one fixed buffer. Scan and Reply fill a
 * zeroed message through the Write helpers; FromDatagram loads received bytes, which the accessors
 * read at the same offsets. The helpers check no bounds, so an offset plus its length must stay
 * within the 192 bytes. The field accessors do not look at the type or code either: the caller
 * must know which kind it holds.
 */
#include "QVPlayer/LanDomain/LanAdv_Message.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/ByteOrder.h"
#include "base/MessageDigest.h"

namespace {

// Scan request.
constexpr uint8_t kScanCode = 1;
constexpr size_t kScanFixedWordOffset = 4;
constexpr size_t kScanHostOffset = 8;
constexpr size_t kScanHostField = 60;
// One byte less than the field, so a written host name ends in a NUL: 59 bytes from offset 8 end
// at 66, and byte 67 stays zero before the user name at 68.
constexpr size_t kScanHostLimit = 59;
constexpr size_t kScanUserOffset = 68;
// The user name may fill its field, bytes 68 to 127, with no NUL after it; readers must bound it
// by the field size.
constexpr size_t kScanUserField = 60;
constexpr size_t kScanDigestOffset = 128;
constexpr size_t kScanDeviceIdOffset = 188;
constexpr size_t kScanFlagsOffset = 190;
constexpr uint8_t kWantsExtendedReply = 1;

// Advertisement reply.
constexpr uint16_t kReplyLengthField = 76;
constexpr size_t kReplyFeaturesOffset = 4;
constexpr size_t kReplyDeviceIdOffset = 8;
constexpr size_t kReplyExtendedOffset = 10;
constexpr size_t kReplyHostOffset = 12;
constexpr size_t kReplyHostField = 64;
// Leaves byte 75, the last of the field, as the NUL.
constexpr size_t kReplyHostLimit = 63;
constexpr size_t kReplyPortOffset = 76;
constexpr size_t kReplyExtensionOffset = 80;
constexpr size_t kReplyUIDOffset = 84;

}  // namespace

LanAdv_Message::LanAdv_Message() { bytes_.fill(0); }

LanAdv_Message LanAdv_Message::FromDatagram(const void* data, size_t length) {
  LanAdv_Message message;
  // Null data gives an all-zero message, whatever the length says.
  if (data) std::memcpy(message.bytes_.data(), data, std::min(length, kSize));
  return message;
}

LanAdv_Message LanAdv_Message::Scan(const std::string& host_name, int device_id,
                                    const std::string& user_name, const std::string& password) {
  LanAdv_Message scan;
  scan.bytes_[0] = 0;
  scan.bytes_[1] = kScanCode;
  // The length field leaves out the first four bytes, itself included: 192 - 4 = 188.
  scan.WriteBE16(2, kSize - 4);
  scan.WriteBE32(kScanFixedWordOffset, 1);
  scan.WriteText(kScanHostOffset, host_name, kScanHostLimit);
  scan.WriteText(kScanUserOffset, user_name, kScanUserField);
  if (!password.empty()) {
    const Digest digest = PasswordDigest(password);
    scan.WriteBytes(kScanDigestOffset, digest.data(), digest.size());
  }
  // WriteBE16 keeps the low 16 bits: a device id of 0x12345 goes out as 0x2345.
  scan.WriteBE16(kScanDeviceIdOffset, static_cast<uint32_t>(device_id));
  scan.bytes_[kScanFlagsOffset] = kWantsExtendedReply;
  return scan;
}

LanAdv_Message LanAdv_Message::Reply(const std::string& host_name, int device_id,
                                     uint32_t features, const uint8_t uid[kUIDSize],
                                     int reception_port, bool extended) {
  LanAdv_Message reply;
  reply.bytes_[0] = 0;
  reply.bytes_[1] = 0;
  // Counts the 80-byte form less its first four bytes, 80 - 4 = 76, and stays so in the extended
  // form, whose extra bytes have a length word of their own.
  reply.WriteBE16(2, kReplyLengthField);
  reply.WriteLE32(kReplyFeaturesOffset, features);
  reply.WriteBE16(kReplyDeviceIdOffset, static_cast<uint32_t>(device_id));
  reply.bytes_[kReplyExtendedOffset] = extended ? 1 : 0;
  reply.WriteText(kReplyHostOffset, host_name, kReplyHostLimit);
  reply.WriteBE16(kReplyPortOffset, static_cast<uint32_t>(reception_port));
  if (extended) {
    // Counts what follows this word: 140 - 84 = 56 bytes, the UID's 16 among them.
    reply.WriteBE32(kReplyExtensionOffset, kExtendedReplyLength - kReplyUIDOffset);
    if (uid) reply.WriteBytes(kReplyUIDOffset, uid, kUIDSize);
    // Device type and MAC stay zero: they describe receivers, not senders.
  }
  return reply;
}

LanAdv_Message::Digest LanAdv_Message::PasswordDigest(const std::string& password) {
  // With no NUL, find gives npos, the largest size_t, so the minimum is the whole size. A password
  // of "ab", NUL, "cd" is hashed over 2 bytes.
  const size_t length = std::min(password.find('\0'), password.size());
  const std::vector<uint8_t> sha1 = talk_base::MessageDigest::Sha1(password.data(), length);
  Digest digest{};
  std::copy_n(sha1.begin(), std::min(sha1.size(), digest.size()), digest.begin());
  return digest;
}

std::string LanAdv_Message::ScanHostName() const { return ReadText(kScanHostOffset, kScanHostField); }

std::string LanAdv_Message::ScanUserName() const { return ReadText(kScanUserOffset, kScanUserField); }

bool LanAdv_Message::ScanUserMatches(const std::string& user_name) const {
  // The zero fill makes the padding part of the comparison: "bob" matches only if 47 zero bytes
  // follow it in the field. Longer names that agree in their first 50 bytes match too.
  uint8_t expected[kComparedUserNameBytes] = {};
  std::memcpy(expected, user_name.data(), std::min(user_name.size(), kComparedUserNameBytes));
  return std::memcmp(&bytes_[kScanUserOffset], expected, kComparedUserNameBytes) == 0;
}

bool LanAdv_Message::ScanDigestEquals(const Digest& digest) const {
  return std::memcmp(&bytes_[kScanDigestOffset], digest.data(), digest.size()) == 0;
}

size_t LanAdv_Message::ReplyLength() const {
  // Follows the flag in the buffer, so for a received reply it is the length the flag implies, not
  // the number of bytes that arrived.
  return ReplyIsExtended() ? kExtendedReplyLength : kReplyLength;
}

uint32_t LanAdv_Message::ReplyFeatures() const {
  const size_t o = kReplyFeaturesOffset;
  // Lowest byte first: 01 02 00 00 reads as 0x0201. The casts come before the shifts because a
  // byte promoted to int could reach the sign bit when shifted by 24.
  return static_cast<uint32_t>(bytes_[o]) | static_cast<uint32_t>(bytes_[o + 1]) << 8 |
         static_cast<uint32_t>(bytes_[o + 2]) << 16 | static_cast<uint32_t>(bytes_[o + 3]) << 24;
}

std::string LanAdv_Message::ReplyHostName() const {
  return ReadText(kReplyHostOffset, kReplyHostField);
}

uint32_t LanAdv_Message::ReplyExtensionLength() const {
  return talk_base::GetBigEndian32(&bytes_[kReplyExtensionOffset]);
}

void LanAdv_Message::WriteBE16(size_t offset, uint32_t value) {
  talk_base::PutBigEndian16(&bytes_[offset], static_cast<uint16_t>(value));
}

void LanAdv_Message::WriteBE32(size_t offset, uint32_t value) {
  talk_base::PutBigEndian32(&bytes_[offset], value);
}

void LanAdv_Message::WriteLE32(size_t offset, uint32_t value) {
  talk_base::PutLittleEndian32(&bytes_[offset], value);
}

void LanAdv_Message::WriteText(size_t offset, const std::string& text, size_t limit) {
  // Cuts by bytes, so a multi-byte character can be split at the limit. No NUL is written; the
  // zeroed buffer supplies it where room is left.
  WriteBytes(offset, reinterpret_cast<const uint8_t*>(text.data()), std::min(text.size(), limit));
}

void LanAdv_Message::WriteBytes(size_t offset, const uint8_t* bytes, size_t length) {
  std::memcpy(&bytes_[offset], bytes, length);
}

uint16_t LanAdv_Message::ReadBE16(size_t offset) const {
  return talk_base::GetBigEndian16(&bytes_[offset]);
}

std::string LanAdv_Message::ReadText(size_t offset, size_t field_size) const {
  const char* field = reinterpret_cast<const char*>(&bytes_[offset]);
  // The explicit length matters: building the string from the pointer alone would read on into the
  // next field when this one is full.
  return std::string(field, strnlen(field, field_size));
}
