/*
 * Checks that a binary property list's offset table, object offsets and strings lie within its
 * bytes, and that no string holds a NUL. The trailer at the end gives the place and size of the
 * offset table, and one flat pass over that table visits the objects without following containers.
 * The first failure ends the check with a reason.
 */
#include "app/core/BinaryPlistPrecheck.h"

#include <cstring>

namespace {

constexpr size_t kHeaderBytes = 8;  // "bplist00"
constexpr size_t kTrailerBytes = 32;
constexpr uint8_t kAsciiString = 0x5;
constexpr uint8_t kUtf16String = 0x6;
constexpr uint8_t kInteger = 0x1;

// The width must be at most 8, or the leading bytes are shifted out; callers check it first. The
// bytes 01 02 give 258.
uint64_t ReadBigEndian(const uint8_t* at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | at[i];
  return value;
}

// Returns false so that a caller can report and leave in one statement; the reason may be null.
bool Fail(std::string* reason, const char* why) {
  if (reason) *reason = why;
  return false;
}

// The string object at `offset`: its first byte and its length in bytes,
// within `end` (the start of the offset table).
bool StringBytes(const uint8_t* bytes, size_t offset, size_t end, size_t* start, size_t* length) {
  const uint8_t marker = bytes[offset];
  // The low four bits hold the count, and 15 means it follows separately. In 5F 10 14, the 10
  // announces a one-byte integer and 14 is the count 20, so the text starts three bytes after the
  // marker.
  uint64_t count = marker & 0x0f;
  size_t at = offset + 1;
  if (count == 0x0f) {
    // The count follows as an integer object of 1, 2, 4 or 8 bytes.
    if (at >= end || (bytes[at] >> 4) != kInteger) return false;
    const size_t width = size_t{1} << (bytes[at] & 0x0f);
    if (width > 8 || end - at - 1 < width) return false;
    count = ReadBigEndian(bytes + at + 1, width);
    at += 1 + width;
  }
  const uint64_t unit = (marker >> 4) == kUtf16String ? 2 : 1;
  // Dividing the room left, not multiplying the count, keeps a huge count from overflowing. UTF-16
  // counts units of two bytes.
  if (count > (end - at) / unit) return false;
  *start = at;
  *length = static_cast<size_t>(count * unit);
  return true;
}

bool HoldsNul(const uint8_t* text, size_t length, bool utf16) {
  if (!utf16) return std::memchr(text, 0, length) != nullptr;
  // Steps by whole units, so the zero byte in 00 41 is no NUL, nor are the two middle zeros of 41
  // 00 00 42.
  for (size_t i = 0; i + 1 < length; i += 2) {
    if (text[i] == 0 && text[i + 1] == 0) return true;
  }
  return false;
}

}  // namespace

bool BinaryPlistPrecheck::Check(const uint8_t* bytes, size_t size, std::string* reason) {
  if (size < kHeaderBytes + kTrailerBytes) return Fail(reason, "the property list is too short");
  const uint8_t* trailer = bytes + size - kTrailerBytes;
  const size_t offset_width = trailer[6];
  const uint64_t object_count = ReadBigEndian(trailer + 8, 8);
  const uint64_t table_offset = ReadBigEndian(trailer + 24, 8);
  const size_t table_end = size - kTrailerBytes;
  // The order matters: the width is known to be nonzero before the division, and the table to
  // start by its end before the subtraction. In 100 bytes the table must end by 68, so one
  // starting at 60 with width 1 holds at most 8 objects.
  if (offset_width < 1 || offset_width > 8 || table_offset < kHeaderBytes ||
      table_offset > table_end || object_count > (table_end - table_offset) / offset_width) {
    return Fail(reason, "the property list's trailer is out of bounds");
  }
  for (uint64_t i = 0; i < object_count; ++i) {
    const uint64_t offset = ReadBigEndian(bytes + table_offset + i * offset_width, offset_width);
    // Objects must lie between the header and the table, which also keeps the marker read below
    // within the bytes.
    if (offset < kHeaderBytes || offset >= table_offset) {
      return Fail(reason, "an object's offset is out of bounds");
    }
    const uint8_t type = bytes[offset] >> 4;
    // Dictionary keys are objects in the table too, so this pass reaches them without opening any
    // dictionary.
    if (type != kAsciiString && type != kUtf16String) continue;
    size_t start = 0, length = 0;
    if (!StringBytes(bytes, static_cast<size_t>(offset), static_cast<size_t>(table_offset), &start,
                     &length)) {
      return Fail(reason, "a string runs out of bounds");
    }
    if (HoldsNul(bytes + start, length, type == kUtf16String)) {
      return Fail(reason, "a string holds a NUL");
    }
  }
  return true;
}
