#ifndef QVPLAYER_LANDOMAIN_LANADV_MESSAGE_H_
#define QVPLAYER_LANDOMAIN_LANADV_MESSAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// One LAN discovery datagram: a scan request (192 bytes) or an advertisement
// reply (80 bytes, 140 in the extended form), kept in a zero-filled 192-byte
// buffer. Receivers on the LAN rely on these layouts byte for byte, so every
// field is written and read one at a time with its own byte order: big-endian
// except the reply's feature word, which is little-endian.
class LanAdv_Message {
 public:
  static constexpr size_t kSize = 192;
  static constexpr size_t kReplyLength = 80;
  static constexpr size_t kExtendedReplyLength = 140;
  static constexpr int kScanPort = 6618;   // where advertisers listen
  static constexpr int kReplyPort = 6619;  // where scanners listen
  static constexpr size_t kDigestSize = 20;
  static constexpr size_t kUIDSize = 16;
  static constexpr size_t kMACSize = 6;
  // An advertiser compares only this much of the scan's user-name field.
  static constexpr size_t kComparedUserNameBytes = 50;

  using Digest = std::array<uint8_t, kDigestSize>;

  // All zero.
  LanAdv_Message();

  // The first 192 bytes of a received datagram; a shorter one leaves the
  // rest zero.
  static LanAdv_Message FromDatagram(const void* data, size_t length);

  // A scan that asks for the extended reply. The host name is cut to 59
  // bytes, the user name to 60; an empty password gives a zero digest.
  static LanAdv_Message Scan(const std::string& host_name, int device_id,
                             const std::string& user_name, const std::string& password);

  // The reply of this host (80 bytes, or 140 when `extended`). The host name
  // is cut to 63 bytes; device type and MAC are zero from this system.
  static LanAdv_Message Reply(const std::string& host_name, int device_id, uint32_t features,
                              const uint8_t uid[kUIDSize], int reception_port, bool extended);

  // SHA-1 over the password's bytes up to its first NUL (also for an empty
  // password).
  static Digest PasswordDigest(const std::string& password);

  const uint8_t* data() const { return bytes_.data(); }

  // Both kinds.
  uint8_t Type() const { return bytes_[0]; }
  uint8_t Code() const { return bytes_[1]; }
  uint16_t LengthField() const { return ReadBE16(2); }

  // Scan fields. Texts stop at their first NUL and never run past their
  // field.
  size_t ScanLength() const { return kSize; }
  std::string ScanHostName() const;
  std::string ScanUserName() const;
  // The first 50 bytes of the user-name field equal the name cut to 50
  // bytes and NUL-padded.
  bool ScanUserMatches(const std::string& user_name) const;
  bool ScanDigestEquals(const Digest& digest) const;
  uint16_t ScanDeviceId() const { return ReadBE16(188); }
  bool ScanWantsExtendedReply() const { return (bytes_[190] & 1) != 0; }

  // Reply fields.
  size_t ReplyLength() const;
  uint32_t ReplyFeatures() const;
  uint16_t ReplyDeviceId() const { return ReadBE16(8); }
  bool ReplyIsExtended() const { return (bytes_[10] & 1) != 0; }
  std::string ReplyHostName() const;
  uint16_t ReplyReceptionPort() const { return ReadBE16(76); }
  uint32_t ReplyExtensionLength() const;
  const uint8_t* ReplyUID() const { return &bytes_[84]; }
  uint16_t ReplyDeviceType() const { return ReadBE16(100); }
  const uint8_t* ReplyMAC() const { return &bytes_[102]; }

 private:
  void WriteBE16(size_t offset, uint32_t value);
  void WriteBE32(size_t offset, uint32_t value);
  void WriteLE32(size_t offset, uint32_t value);
  // Copies at most `limit` bytes of `text`; the rest of the field stays 0.
  void WriteText(size_t offset, const std::string& text, size_t limit);
  void WriteBytes(size_t offset, const uint8_t* bytes, size_t length);
  uint16_t ReadBE16(size_t offset) const;
  std::string ReadText(size_t offset, size_t field_size) const;

  std::array<uint8_t, kSize> bytes_;
};

#endif  // QVPLAYER_LANDOMAIN_LANADV_MESSAGE_H_
