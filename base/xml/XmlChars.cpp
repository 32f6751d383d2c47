#include "base/xml/XmlChars.h"

#include <cstdint>

namespace buzz {
namespace {

constexpr char kReplacementChar[] = "\xEF\xBF\xBD";

bool IsXmlChar(uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Number of bytes a sequence that starts with `lead` has, 0 for a byte that
// cannot start one.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Decodes one UTF-8 sequence; its byte length, or 0 when it is malformed.
size_t DecodeUtf8(const char* text, size_t available, uint32_t* code) {
  if (available == 0) {
    return 0;
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t length = SequenceLength(bytes[0]);
  if (length == 0 || length > available) {
    return 0;
  }
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static constexpr uint32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  uint32_t value = bytes[0] & kLeadMask[length];
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(bytes[i])) {
      return 0;
    }
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  // An overlong form would smuggle a character past the check.
  if (value < kSmallestOfLength[length]) {
    return 0;
  }
  *code = value;
  return length;
}

}  // namespace

bool IsNameInUtf8(const std::string& name) {
  // The three characters are the two-byte sequences C2 AA, C2 B5 and C2 BA.
  for (size_t lead = name.find('\xC2'); lead != std::string::npos && lead + 1 < name.size();
       lead = name.find('\xC2', lead + 1)) {
    const unsigned char next = static_cast<unsigned char>(name[lead + 1]);
    if (next == 0xAA || next == 0xB5 || next == 0xBA) {
      return false;
    }
  }
  return true;
}

size_t ValidXmlCharLength(const char* text, size_t available) {
  uint32_t code = 0;
  const size_t length = DecodeUtf8(text, available, &code);
  return length != 0 && IsXmlChar(code) ? length : 0;
}

bool IsValidXmlText(const std::string& text) {
  size_t position = 0;
  while (position < text.size()) {
    const size_t length = ValidXmlCharLength(text.data() + position, text.size() - position);
    if (length == 0) {
      return false;
    }
    position += length;
  }
  return true;
}

std::string ReplaceInvalidXmlChars(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  size_t position = 0;
  while (position < text.size()) {
    uint32_t code = 0;
    const size_t length = DecodeUtf8(text.data() + position, text.size() - position, &code);
    if (length == 0) {
      // A malformed sequence is replaced byte by byte: where it ends is unknown.
      result += kReplacementChar;
      ++position;
    } else if (!IsXmlChar(code)) {
      result += kReplacementChar;
      position += length;
    } else {
      result.append(text, position, length);
      position += length;
    }
  }
  return result;
}

}  // namespace buzz
