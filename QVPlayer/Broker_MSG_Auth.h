#ifndef QVPLAYER_BROKER_MSG_AUTH_H_
#define QVPLAYER_BROKER_MSG_AUTH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The authentication message record: the 6-byte header and the payload of
// an authentication request or response. The same header frames commands
// and command returns. In memory every field is in host byte order; the
// translators and the header's own ToBytes/FromBytes do the wire order.
// A default-constructed record is all zero, which is what a translator
// expects to decode into.
struct Broker_MSG_Auth {
  // On the wire: type (2, big-endian), format (1), reserved (1), length of
  // the payload that follows (2, big-endian).
  struct HeaderType {
    static constexpr size_t kSize = 6;
    // The length field is 16 bits wide; no payload can be longer.
    static constexpr size_t kMaxPayloadBytes = 0xFFFF;

    // Message types. The host answers an authentication request with type 0.
    static constexpr uint16_t kTypeAuthAnswer = 0;
    static constexpr uint16_t kTypeAuthRequest = 1;
    static constexpr uint16_t kTypeCommand = 2;
    static constexpr uint16_t kTypeCommandReturn = 3;
    // Payload encodings.
    static constexpr uint8_t kFormatFixed = 0;
    static constexpr uint8_t kFormatXml = 1;

    uint16_t type = 0;
    uint8_t format = 0;
    uint8_t reserved = 0;
    uint16_t length = 0;

    std::array<uint8_t, kSize> ToBytes() const;
    // False, leaving `header` as it was, when fewer than kSize bytes are given.
    static bool FromBytes(const uint8_t* bytes, size_t length, HeaderType* header);
  };

  // The payload records. Their layout is the 176-byte fixed form, so the
  // offsets noted are the wire offsets of that form. Text fields are filled
  // from the start and padded with zero bytes; a text that fills its field
  // has no terminating zero, so read them with TextOf.
  struct PayloadType {
    static constexpr size_t kSize = 176;

    // Feature codes of RequestFeature.
    static constexpr uint32_t kFeatureOther = 0;
    static constexpr uint32_t kFeatureDesktop = 1;
    static constexpr uint32_t kFeatureCamera = 2;
    static constexpr uint32_t kFeaturePushDesktop = 4;  // also push camera
    static constexpr uint32_t kFeatureImageCast = 16;

    // Accept codes of a response.
    static constexpr uint8_t kAccepted = 0;
    static constexpr uint8_t kAuthenticationFailed = 1;
    static constexpr uint8_t kRefused = 3;

    struct AuthRequestType {
      static constexpr size_t kPeerNameMaxChars = 31;  // the rest is zero

      char UserName[60] = {};         // 0
      char Password[60] = {};         // 60: MD5 digest, 32 lower-case hex digits
      uint16_t VideoWidth = 0;        // 120
      uint16_t VideoHeight = 0;       // 122
      uint32_t Requirements = 0;      // 124: little-endian on the wire
      uint32_t Options = 0;           // 128
      uint32_t RequestFeature = 0;    // 132
      uint16_t DeviceID = 0;          // 136
      uint8_t UsingServerVideoDim = 0;  // 138: 1 takes the host's picture size
      uint8_t Reserved1 = 0;          // 139
      char PeerName[32] = {};         // 140
      uint8_t Default = 0;            // 172: 1 leaves the options to the host
      uint8_t Reserved2[3] = {};      // 173
    };

    struct AuthResponseType {
      uint8_t Accept = 0;             // 0
      uint8_t Reserved1 = 0;          // 1
      uint16_t DeviceID = 0;          // 2
      uint8_t Reserved2[20] = {};     // 4
      uint32_t Requirements = 0;      // 24: little-endian on the wire
      uint32_t Options = 0;           // 28
      // Two words whose meaning is not known: the host sets 1 and 0. Only the
      // fixed form carries them.
      uint32_t Unnamed1 = 0;          // 32
      uint32_t Unnamed2 = 0;          // 36
      uint32_t VideoSize = 0;         // 40: width << 16 | height
      uint8_t Reserved3[132] = {};    // 44

      uint16_t VideoWidth() const { return static_cast<uint16_t>(VideoSize >> 16); }
      uint16_t VideoHeight() const { return static_cast<uint16_t>(VideoSize); }
    };

    AuthRequestType AuthRequest;
    AuthResponseType AuthResponse;
  };

  // The text of a text field: up to its first zero byte, never beyond it.
  template <size_t N>
  static std::string TextOf(const char (&field)[N]) {
    return TextOf(field, N);
  }
  static std::string TextOf(const char* field, size_t size);

  // Zero-fills the field and copies at most `max_chars` bytes of `text`
  // (the whole field by default). False when `text` had to be cut.
  template <size_t N>
  static bool SetText(char (&field)[N], const std::string& text, size_t max_chars = N) {
    return SetText(field, N, max_chars, text);
  }
  static bool SetText(char* field, size_t size, size_t max_chars, const std::string& text);

  HeaderType Header;
  PayloadType Payload;
};

#endif  // QVPLAYER_BROKER_MSG_AUTH_H_
