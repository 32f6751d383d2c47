/*
 * Checks the byte layout of a six-byte message header and the handling of fixed-size text fields.
 * The header cases go through both ToBytes and FromBytes, so each direction is held to literal
 * bytes and not merely to the other. The text cases are written with SetText and read back with
 * TextOf.
 */
#include "QVPlayer/Broker_MSG_Auth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>

namespace {

using Header = Broker_MSG_Auth::HeaderType;

// In wire, type takes bytes 0 and 1, two single bytes follow, and length takes bytes 4 and 5. A
// length of 418 is 0x01A2 and is stored as 01, A2.
struct HeaderCase {
  const char* what;
  Header header;
  std::array<uint8_t, Header::kSize> wire;
};

// Written from the header table: type and length big-endian.
const HeaderCase kHeaderCases[] = {
    {"XML request of 418 bytes", {1, 1, 0, 418}, {0x00, 0x01, 0x01, 0x00, 0x01, 0xA2}},
    {"fixed-form answer", {0, 0, 0, 176}, {0x00, 0x00, 0x00, 0x00, 0x00, 0xB0}},
    {"command return, longest length", {3, 1, 0, 0xFFFF}, {0x00, 0x03, 0x01, 0x00, 0xFF, 0xFF}},
    {"high bytes of type and length", {0x1234, 0, 0, 0xABCD},
     {0x12, 0x34, 0x00, 0x00, 0xAB, 0xCD}},
};

TEST(BrokerMsgAuthHeaderTest, WritesAndReadsTheSixBytesInNetworkOrder) {
  for (const HeaderCase& c : kHeaderCases) {
    EXPECT_EQ(c.header.ToBytes(), c.wire) << c.what;

    Header read;
    ASSERT_TRUE(Header::FromBytes(c.wire.data(), c.wire.size(), &read)) << c.what;
    EXPECT_EQ(read.type, c.header.type) << c.what;
    EXPECT_EQ(read.format, c.header.format) << c.what;
    EXPECT_EQ(read.reserved, c.header.reserved) << c.what;
    EXPECT_EQ(read.length, c.header.length) << c.what;
  }
}

TEST(BrokerMsgAuthHeaderTest, FewerThanSixBytesAreNoHeader) {
  const uint8_t wire[] = {0x00, 0x01, 0x01, 0x00, 0x01, 0xA2};
  // The 7s are markers: a refused read must leave the caller's header unchanged.
  Header header{7, 7, 7, 7};
  EXPECT_FALSE(Header::FromBytes(wire, 5, &header));
  EXPECT_FALSE(Header::FromBytes(nullptr, 6, &header));
  EXPECT_EQ(header.type, 7);
  EXPECT_EQ(header.length, 7);
}

// SetText returns whether the whole text fitted; longer text is cut at max_chars and still stored.
// "0123456789" with a limit of 4 stores "0123" and returns false.
TEST(BrokerMsgAuthTest, TextFieldsAreBoundedBothWays) {
  struct Case {
    const char* what;
    std::string text;
    size_t max_chars;
    bool fits;
    std::string stored;
  };
  const std::string sixty(60, 'u');
  const Case cases[] = {
      {"short text", "alice", 60, true, "alice"},
      {"fills the field: no terminator", sixty, 60, true, sixty},
      {"longer than the field is cut", sixty + "xyz", 60, false, sixty},
      {"cut below the field size", "0123456789", 4, false, "0123"},
  };
  for (const Case& c : cases) {
    // A field with a byte after it shows that reading stops at the field.
    struct {
      char field[60];
      char after = 'Z';
    } guarded;
    // Filling with 'G' exposes leftovers: SetText must zero the rest of the field, not just add
    // one terminator.
    std::fill(std::begin(guarded.field), std::end(guarded.field), 'G');
    EXPECT_EQ(Broker_MSG_Auth::SetText(guarded.field, c.text, c.max_chars), c.fits) << c.what;
    EXPECT_EQ(Broker_MSG_Auth::TextOf(guarded.field), c.stored) << c.what;
    // For "alice" this covers indexes 5 to 59; for the text cut at 4 it includes the bytes beyond
    // max_chars.
    for (size_t i = c.stored.size(); i < sizeof(guarded.field); ++i) {
      ASSERT_EQ(guarded.field[i], '\0') << c.what << ": padding at " << i;
    }
  }
}

}  // namespace
