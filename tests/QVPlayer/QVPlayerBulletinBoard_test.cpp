/*
 * Pins the values of a fresh player board, the cutting of a host name at its first dot, and the
 * bytes of name-based user ids. Ids are raw 16-byte arrays filled by the caller's buffer, so the
 * tests turn them into 32 hex digits before comparing, which also makes a mismatch readable.
 */
#include "QVPlayer/QVPlayerBulletinBoard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "QVPlayer/QVUserUUID.h"

namespace {

std::string UuidHex(const uint8_t bytes[QVUserUUID::kSize]) {
  std::string text;
  // Two digits plus the null that snprintf writes. The leading zero is kept, so byte 0x0a gives
  // "0a" and the text stays at two digits per byte.
  char pair[3];
  for (int i = 0; i < QVUserUUID::kSize; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

TEST(QVPlayerBulletinBoardTest, HostNameIsCutAtTheFirstDot) {
  struct Case {
    const char* given;
    const char* kept;
  };
  // A leading dot leaves an empty name, and a name without a dot is kept whole.
  const Case cases[] = {
      {"sender.local", "sender"}, {"a.b.c", "a"}, {"plain", "plain"}, {".hidden", ""}, {"", ""}};
  for (const Case& c : cases) {
    QVPlayerBulletinBoard board;
    board.SetHostName(c.given);
    EXPECT_EQ(c.kept, board.m_HostName) << c.given;
  }
}

TEST(QVPlayerBulletinBoardTest, FreshBoard) {
  QVPlayerBulletinBoard board;
  EXPECT_EQ(0xFFFF, board.m_DeviceID);
  EXPECT_EQ(0u, board.GetFeatures());
  EXPECT_TRUE(board.m_PeerName.empty());
  EXPECT_EQ(std::string(32, '0'), UuidHex(board.m_UserID));
}

// Vectors from an independent version-5 implementation (Python's uuid).
TEST(QVUserUUIDTest, NameBasedVectors) {
  const uint8_t dns_namespace[QVUserUUID::kSize] = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                                    0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  uint8_t out[QVUserUUID::kSize];
  QVUserUUID::NameBased(dns_namespace, "python.org", out);
  EXPECT_EQ("886313e13b8a53729b900c9aee199e5d", UuidHex(out));

  QVUserUUID::FromMachineAndUid("0123456789abcdef0123456789abcdef\n", 1000, out);
  EXPECT_EQ("4499154deab051f88eb9903bc914ac28", UuidHex(out));
}

TEST(QVUserUUIDTest, DiffersByUserAndIsStable) {
  uint8_t first[QVUserUUID::kSize];
  uint8_t again[QVUserUUID::kSize];
  uint8_t other[QVUserUUID::kSize];
  QVUserUUID::FromMachineAndUid("0123456789abcdef0123456789abcdef", 1000, first);
  QVUserUUID::FromMachineAndUid("0123456789abcdef0123456789abcdef", 1000, again);
  QVUserUUID::FromMachineAndUid("0123456789abcdef0123456789abcdef", 1001, other);
  EXPECT_EQ(UuidHex(first), UuidHex(again));
  EXPECT_NE(UuidHex(first), UuidHex(other));
  // The masks drop the bits that vary with the hash. In the python.org vector above, byte 6 is
  // 0x53 and byte 8 is 0x9b, which mask to 0x50 and 0x80.
  EXPECT_EQ(0x50, other[6] & 0xF0);  // version 5
  EXPECT_EQ(0x80, other[8] & 0xC0);  // RFC 4122 variant
}

}  // namespace
