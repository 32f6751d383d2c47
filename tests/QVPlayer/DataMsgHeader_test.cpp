/*
 * Pins the eight-byte header of a data packet: type, reserved, length and ticket, each 16 bits and
 * big-endian. Writing and reading are checked against literal bytes, and short input must be
 * refused.
 */
#include "QVPlayer/DataMsgHeader.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(DataMsgHeaderTest, WritesBigEndianFieldsWithReservedZero) {
  DataMsgHeader header;
  header.length = 0x1234;
  header.ticket = 0xFFFE;
  // The type was not set, so 00 04 is its default of 4.
  const std::array<uint8_t, 8> expected = {0x00, 0x04, 0x00, 0x00, 0x12, 0x34, 0xFF, 0xFE};
  EXPECT_EQ(header.ToBytes(), expected);
}

TEST(DataMsgHeaderTest, ReadsFieldsAndIgnoresReserved) {
  const uint8_t bytes[] = {0x00, 0x09, 0xAB, 0xCD, 0x00, 0x03, 0x00, 0x02};
  DataMsgHeader header;
  ASSERT_TRUE(DataMsgHeader::FromBytes(bytes, sizeof(bytes), &header));
  EXPECT_EQ(header.type, 9);
  EXPECT_EQ(header.length, 3);
  EXPECT_EQ(header.ticket, 2);
  EXPECT_EQ(header.ToBytes()[2], 0);  // what is written again is 0
}

TEST(DataMsgHeaderTest, RefusesFewerThanEightBytes) {
  const uint8_t bytes[] = {0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00};
  DataMsgHeader header;
  // Seven bytes are one too few, and the marker 77 shows that a refused read changes nothing.
  header.ticket = 77;
  EXPECT_FALSE(DataMsgHeader::FromBytes(bytes, sizeof(bytes), &header));
  EXPECT_EQ(header.ticket, 77);
}

}  // namespace
