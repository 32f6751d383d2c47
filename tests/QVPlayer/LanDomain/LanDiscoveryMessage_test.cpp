// Discovery datagrams against byte vectors written from the wire tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/SocketAddress.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/LanDomain/LanAdv_Message.h"
#include "QVPlayer/LanDomain/QVLanPeerTracer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A datagram of `length` zero bytes with the given runs of bytes placed at
// their offsets: every byte the tables do not list stays 0.
Bytes Layout(size_t length, const std::vector<std::pair<size_t, Bytes>>& runs) {
  Bytes bytes(length, 0);
  // Later runs overwrite earlier ones where they overlap. Since at() checks its index, a run
  // reaching past the length throws instead of writing outside the vector.
  for (const auto& run : runs)
    for (size_t i = 0; i < run.second.size(); ++i) bytes.at(run.first + i) = run.second[i];
  return bytes;
}

// Adds no terminating NUL; in a layout the zero fill after the text provides it.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The caller names the number of bytes, which must not exceed what the message holds.
Bytes Sent(const LanAdv_Message& message, size_t length) {
  return Bytes(message.data(), message.data() + length);
}

// SHA-1("secret").
const Bytes kSecretSha1 = {0xe5, 0xe9, 0xfa, 0x1b, 0xa3, 0x1e, 0xcd, 0x1a, 0xe8, 0x4f,
                           0x75, 0xca, 0xaa, 0x47, 0x4f, 0x3a, 0x66, 0x3f, 0x05, 0xf4};

// Sixteen different values, so a shifted or reordered copy cannot compare equal.
const uint8_t kUID[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                          0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

// The scan is 192 bytes: host name from byte 8, user name from 68, password digest in 128 to 147
// and the port-like value 0xFFFF at 188, high byte first. The gap from 148 to 187 must be zero.
TEST(LanDiscoveryMessage, ScanRequestMatchesTheTable) {
  const LanAdv_Message scan = LanAdv_Message::Scan("qvhost1", 0xFFFF, "alice", "secret");
  const Bytes expected = Layout(192, {
                                         {0, {0x00, 0x01, 0x00, 0xBC}},
                                         {4, {0x00, 0x00, 0x00, 0x01}},
                                         {8, Text("qvhost1")},
                                         {68, Text("alice")},
                                         {128, kSecretSha1},
                                         {188, {0xFF, 0xFF, 0x01, 0x00}},
                                     });
  // The length field counts what follows the first four bytes: 0x00BC is 188, and 188 + 4 = 192.
  EXPECT_EQ(scan.LengthField() + 4u, 192u);
  EXPECT_EQ(Sent(scan, 192), expected);
}

// The two text fields are both 60 bytes wide but are cut differently: the host name keeps 59 bytes
// and a closing zero, while the user name may fill all 60 and then has no terminator. A reader
// must therefore bound the user name by the width of its field.
TEST(LanDiscoveryMessage, ScanCutsTextsToTheirFieldsAndCarriesNoDigestWithoutPassword) {
  const std::string long_host(70, 'h');
  const std::string long_user(70, 'u');
  const LanAdv_Message scan = LanAdv_Message::Scan(long_host, 0x1234, long_user, "");
  const Bytes expected = Layout(192, {
                                         {0, {0x00, 0x01, 0x00, 0xBC, 0x00, 0x00, 0x00, 0x01}},
                                         {8, Bytes(59, 'h')},  // byte 67 stays 0
                                         {68, Bytes(60, 'u')},
                                         // 128..147: zero digest for the empty password
                                         {188, {0x12, 0x34, 0x01}},
                                     });
  EXPECT_EQ(Sent(scan, 192), expected);
}

TEST(LanDiscoveryMessage, PasswordDigestStopsAtTheFirstNul) {
  // SHA-1("pass").
  const LanAdv_Message::Digest pass = {0x9d, 0x4e, 0x1e, 0x23, 0xbd, 0x5b, 0x72, 0x70, 0x46, 0xa9,
                                       0xe3, 0xb4, 0xb7, 0xdb, 0x57, 0xbd, 0x8d, 0x6e, 0xe6, 0x84};
  // The explicit length of 9 keeps the NUL and "word" in the string. Without it the string
  // constructor would itself stop at the NUL, and the digest function would never see the rest.
  EXPECT_EQ(LanAdv_Message::PasswordDigest(std::string("pass\0word", 9)), pass);
  // SHA-1(""), which a scan's zero digest never equals.
  const LanAdv_Message::Digest empty = {0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55,
                                        0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09};
  EXPECT_EQ(LanAdv_Message::PasswordDigest(""), empty);
}

// The number at byte 4 is little-endian, so 0x00000105 becomes 05 01 00 00, while the fields
// around it put the high byte first: port 6618 is 0x19DA and is written 19 DA. The UID is passed
// in but does not appear, because the short form ends before its place.
TEST(LanDiscoveryMessage, ShortReplyMatchesTheTable) {
  const LanAdv_Message reply =
      LanAdv_Message::Reply("qvhost1", 0x1234, 0x00000105, kUID, 6618, /*extended=*/false);
  const Bytes expected = Layout(80, {
                                        {0, {0x00, 0x00, 0x00, 0x4C}},
                                        {4, {0x05, 0x01, 0x00, 0x00}},  // little-endian
                                        {8, {0x12, 0x34, 0x00, 0x00}},
                                        {12, Text("qvhost1")},
                                        {76, {0x19, 0xDA, 0x00, 0x00}},
                                    });
  // The length field holds 0x4C, or 76, and 76 + 4 = 80.
  EXPECT_EQ(reply.ReplyLength(), 80u);
  EXPECT_EQ(Sent(reply, 80), expected);
}

// The extended form appends a second block and leaves the first length field at 0x4C. The block
// has its own length at byte 80: 0x38 is 56, counted from byte 84, which ends the datagram at 140.
// Byte 10 is 1 here and 0 in the short form.
TEST(LanDiscoveryMessage, ExtendedReplyMatchesTheTable) {
  // Longer than the 64-byte host field of a reply, so 63 bytes are kept and a zero closes it.
  const std::string long_host(70, 'n');
  const LanAdv_Message reply =
      LanAdv_Message::Reply(long_host, 0xFFFF, 0x7, kUID, 7000, /*extended=*/true);
  const Bytes expected =
      Layout(140, {
                      {0, {0x00, 0x00, 0x00, 0x4C, 0x07, 0x00, 0x00, 0x00}},
                      {8, {0xFF, 0xFF, 0x01, 0x00}},
                      {12, Bytes(63, 'n')},  // byte 75 is always 0
                      {76, {0x1B, 0x58, 0x00, 0x00}},
                      {80, {0x00, 0x00, 0x00, 0x38}},
                      {84, Bytes(kUID, kUID + 16)},
                      // 100..139: device type, MAC and reserved, all 0 from a sender
                  });
  EXPECT_EQ(reply.ReplyLength(), 140u);
  EXPECT_EQ(Sent(reply, 140), expected);
}

TEST(LanDiscoveryMessage, TextsReadFromTheNetworkStayInsideTheirFields) {
  // A datagram without a single NUL: no text may run into the next field.
  const Bytes full(300, 'A');
  // The same bytes are read below both as a scan and as a reply, as the accessors only look at
  // their own offsets. Each returns its full field width, 60, 60 and 64 bytes, and stops there.
  const LanAdv_Message message = LanAdv_Message::FromDatagram(full.data(), full.size());
  EXPECT_EQ(message.ScanHostName(), std::string(60, 'A'));
  EXPECT_EQ(message.ScanUserName(), std::string(60, 'A'));
  EXPECT_EQ(message.ReplyHostName(), std::string(64, 'A'));
}

// The scan carries 57 bytes of user name, which fit its field, so the difference after byte 50 is
// really in the datagram and is ignored by the comparison. Within the first 50 bytes the end of a
// name counts: 49 x's do not match 50, and "alic" does not match "alice".
TEST(LanDiscoveryMessage, UserNameIsComparedOverItsFirstFiftyBytes) {
  const std::string name(55, 'x');
  const LanAdv_Message scan =
      LanAdv_Message::Scan("peer", 1, std::string(50, 'x') + "DIFFERS", "pw");
  EXPECT_TRUE(scan.ScanUserMatches(name));
  EXPECT_TRUE(scan.ScanUserMatches(std::string(50, 'x')));
  EXPECT_FALSE(scan.ScanUserMatches(std::string(49, 'x')));
  EXPECT_FALSE(LanAdv_Message::Scan("peer", 1, "alice", "pw").ScanUserMatches("alic"));
}

// A receiver's extended reply, written by hand: features 0x00000009
// (little-endian), device type 0x0102, a MAC, reception port 6618.
Bytes ReceiverReply() {
  // Bytes 100 and 101 are the device type, high byte first, and 102 to 107 the MAC. What follows
  // stays zero.
  return Layout(140, {
                         {0, {0x00, 0x00, 0x00, 0x4C, 0x09, 0x00, 0x00, 0x00}},
                         {8, {0x00, 0x01, 0x01, 0x00}},
                         {12, Text("qvhost2")},
                         {76, {0x19, 0xDA}},
                         {80, {0x00, 0x00, 0x00, 0x38}},
                         {84, Bytes(kUID, kUID + 16)},
                         {100, {0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01}},
                     });
}

// Shows where each field of the record comes from. The address is the datagram's source, but the
// port is the 6618 carried in the reply and not the source port 6619. The name, features, device
// type, UID and MAC are taken from the reply.
TEST(LanDiscoveryMessage, ReplyBecomesARecordOfThePeer) {
  const Bytes datagram = ReceiverReply();
  const LanAdv_Message reply = LanAdv_Message::FromDatagram(datagram.data(), datagram.size());
  // Only its address matters: the record must hand back the same pointer as DomainHandle.
  int domain_tag = 0;
  BelongingsRecord record;
  ASSERT_TRUE(QVLanPeerTracer::RecordFromReply(talk_base::SocketAddress("192.0.2.2", 6619), reply,
                                               "qvhost1", &domain_tag, &record));
  EXPECT_TRUE(record.m_bValid);
  EXPECT_EQ(record.m_SupportedFeatures, 9u);
  EXPECT_EQ(record.m_WantedFeature, 0u);
  EXPECT_EQ(record.m_FeatureOptions, 511u);
  EXPECT_EQ(record.m_Name, "qvhost2");
  EXPECT_EQ(record.m_Address, "192.0.2.2");
  EXPECT_EQ(record.m_Port, 6618);
  EXPECT_EQ(record.m_DeviceType, 0x0102);
  EXPECT_EQ(record.m_DiscoveringState, 1);
  EXPECT_EQ(record.m_CommWay, 1);
  // Asserted before the copy below, which reads 16 bytes of the UID.
  ASSERT_EQ(record.m_UIDLength, 16);
  EXPECT_EQ(Bytes(record.m_UID, record.m_UID + 16), Bytes(kUID, kUID + 16));
  ASSERT_EQ(record.m_MACLength, 6);
  EXPECT_EQ(Bytes(record.m_MAC, record.m_MAC + 6), (Bytes{0x02, 0, 0, 0, 0, 0x01}));
  EXPECT_EQ(record.DomainHandle, &domain_tag);
}

// A short reply is still accepted: the UID length stays 16 and the bytes are zero, so the length
// alone does not tell whether a peer sent an identity. The last check passes "qvhost2", the name
// inside the reply, as this host's name, and that match is what makes RecordFromReply return
// false.
TEST(LanDiscoveryMessage, ShortReplyGivesZeroIdentityAndOwnNameNoRecord) {
  const Bytes extended = ReceiverReply();
  // Keeps the first 80 bytes, which drops the whole second block, its length field included.
  const Bytes short_form(extended.begin(), extended.begin() + 80);
  const LanAdv_Message reply = LanAdv_Message::FromDatagram(short_form.data(), short_form.size());
  BelongingsRecord record;
  ASSERT_TRUE(QVLanPeerTracer::RecordFromReply(talk_base::SocketAddress("192.0.2.2", 6619), reply,
                                               "qvhost1", nullptr, &record));
  ASSERT_EQ(record.m_UIDLength, 16);
  EXPECT_EQ(Bytes(record.m_UID, record.m_UID + 16), Bytes(16, 0));
  EXPECT_EQ(record.m_DeviceType, 0);
  EXPECT_EQ(Bytes(record.m_MAC, record.m_MAC + 6), Bytes(6, 0));

  // This host's own advertiser answering its own scan is never a peer.
  EXPECT_FALSE(QVLanPeerTracer::RecordFromReply(talk_base::SocketAddress("192.0.2.1", 6619),
                                                reply, "qvhost2", nullptr, &record));
}

}  // namespace
