/*
 * Checks that a BelongingsRecord owns deep copies of its UID and MAC buffers and that copying,
 * assigning and self-assigning keep its fields. FullReport builds a heap record with non-default
 * values, a test copies or assigns it, and ExpectSameFields compares the result with a second copy
 * taken beforehand. Buffers are compared by content through RecordBytes, and by address where
 * separate ownership is the point. The other tests pin the defaults of a new record and the rule
 * that a buffer pointer and its length change together.
 */
#include "QVPlayer/BelongingsRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The first byte is 0, so a copy that stopped at a zero byte, as C string functions do, would come
// out empty and fail the comparisons.
const unsigned char kUid[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const unsigned char kMac[6] = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5};

// Turns pointer and length into a vector so that EXPECT_EQ compares contents, not addresses. A
// null buffer gives an empty vector whatever the length says; a non-null one must hold at least
// length bytes.
std::vector<unsigned char> RecordBytes(const unsigned char* buffer, int length) {
  return buffer ? std::vector<unsigned char>(buffer, buffer + length) : std::vector<unsigned char>();
}

// A tracer-style report with every field set to something other than its
// default.
std::unique_ptr<BelongingsRecord> FullReport() {
  auto record = std::make_unique<BelongingsRecord>();
  record->m_bValid = true;
  record->m_SupportedFeatures = 5;
  record->m_WantedFeature = 4;
  record->m_FeatureOptions = 3;
  record->m_Name = "receiver";
  record->m_UserName = "user";
  record->m_Password = "code";
  record->m_Address = "192.0.2.7";
  record->m_Options = "opts";
  record->m_Port = 6618;
  record->m_DeviceType = 9;
  record->m_DiscoveringState = 1;
  record->m_CommWay = 1;
  record->SetUID(kUid, 16);
  record->SetMAC(kMac, 6);
  record->jid = "a@b/peermedia1";
  record->serverType = "server";
  record->xmppSupport = true;
  record->xfOptions = 12;
  record->wanIP = 0xC0000207;
  record->wanAuthPort = 1;
  record->wanVideoPort = 2;
  record->wanAudioPort = 3;
  // After the report is destroyed this address dangles in its copies, so the tests compare the
  // handle and do not dereference it.
  record->DomainHandle = record.get();
  return record;
}

// EXPECT rather than ASSERT lets one run report each field that differs. A field added to the
// record must be added here and in FullReport, or a copy that drops it goes unnoticed.
void ExpectSameFields(const BelongingsRecord& expected, const BelongingsRecord& actual) {
  EXPECT_EQ(expected.m_bValid, actual.m_bValid);
  EXPECT_EQ(expected.m_SupportedFeatures, actual.m_SupportedFeatures);
  EXPECT_EQ(expected.m_WantedFeature, actual.m_WantedFeature);
  EXPECT_EQ(expected.m_FeatureOptions, actual.m_FeatureOptions);
  EXPECT_EQ(expected.m_Name, actual.m_Name);
  EXPECT_EQ(expected.m_UserName, actual.m_UserName);
  EXPECT_EQ(expected.m_Password, actual.m_Password);
  EXPECT_EQ(expected.m_Address, actual.m_Address);
  EXPECT_EQ(expected.m_Options, actual.m_Options);
  EXPECT_EQ(expected.m_Port, actual.m_Port);
  EXPECT_EQ(expected.m_DeviceType, actual.m_DeviceType);
  EXPECT_EQ(expected.m_DiscoveringState, actual.m_DiscoveringState);
  EXPECT_EQ(expected.m_CommWay, actual.m_CommWay);
  EXPECT_EQ(RecordBytes(expected.m_UID, expected.m_UIDLength), RecordBytes(actual.m_UID, actual.m_UIDLength));
  // Needed beside the content check: a null buffer with a stale length of 16 would pass as empty
  // there and fail only here.
  EXPECT_EQ(expected.m_UIDLength, actual.m_UIDLength);
  EXPECT_EQ(RecordBytes(expected.m_MAC, expected.m_MACLength), RecordBytes(actual.m_MAC, actual.m_MACLength));
  EXPECT_EQ(expected.m_MACLength, actual.m_MACLength);
  EXPECT_EQ(expected.jid, actual.jid);
  EXPECT_EQ(expected.serverType, actual.serverType);
  EXPECT_EQ(expected.xmppSupport, actual.xmppSupport);
  EXPECT_EQ(expected.xfOptions, actual.xfOptions);
  EXPECT_EQ(expected.wanIP, actual.wanIP);
  EXPECT_EQ(expected.wanAuthPort, actual.wanAuthPort);
  EXPECT_EQ(expected.wanVideoPort, actual.wanVideoPort);
  EXPECT_EQ(expected.wanAudioPort, actual.wanAudioPort);
  EXPECT_EQ(expected.DomainHandle, actual.DomainHandle);
}

TEST(BelongingsRecordTest, NewRecordDefaults) {
  BelongingsRecord record;
  EXPECT_FALSE(record.m_bValid);
  // 511 is 0x1FF, the low nine bits set; the other two feature fields start at 0.
  EXPECT_EQ(511u, record.m_FeatureOptions);
  // An OR of several values is 0 only if each of them is 0, so one check covers them together.
  EXPECT_EQ(0u, record.m_SupportedFeatures | record.m_WantedFeature);
  EXPECT_TRUE(record.m_Name.empty() && record.m_UserName.empty() && record.m_Password.empty() &&
              record.m_Address.empty() && record.m_Options.empty() && record.jid.empty() &&
              record.serverType.empty());
  EXPECT_EQ(0, record.m_Port | record.m_DeviceType | record.m_DiscoveringState |
                   record.m_CommWay | record.xfOptions);
  EXPECT_EQ(nullptr, record.m_UID);
  EXPECT_EQ(0, record.m_UIDLength);
  EXPECT_EQ(nullptr, record.m_MAC);
  EXPECT_EQ(0, record.m_MACLength);
  EXPECT_FALSE(record.xmppSupport);
  EXPECT_EQ(0u, record.wanIP);
  EXPECT_EQ(0, record.wanAuthPort | record.wanVideoPort | record.wanAudioPort);
  EXPECT_EQ(nullptr, record.DomainHandle);
}

TEST(BelongingsRecordTest, CopyOwnsItsBuffersAndOutlivesTheReport) {
  std::unique_ptr<BelongingsRecord> report = FullReport();
  BelongingsRecord expected = *report;  // a second copy to compare against
  BelongingsRecord copy(*report);
  // Equal pointers would mean a shallow copy, which would lose its bytes when the report goes.
  EXPECT_NE(report->m_UID, copy.m_UID);
  EXPECT_NE(report->m_MAC, copy.m_MAC);
  report.reset();  // ASan would report a use after free below
  ExpectSameFields(expected, copy);
}

// Each round fills the target, then assigns a source with another UID length and no MAC. In
// "smaller over larger" the target holds 16 bytes and the source 2, so the result must be the
// bytes 0 and 1 with length 2, with no tail of the old value.
TEST(BelongingsRecordTest, AssignmentReplacesBuffersOfEveryShape) {
  struct Case {
    const char* what;
    int target_uid_length;  // what the target held before
    int source_uid_length;  // what it is given
  };
  const Case cases[] = {
      {"larger over smaller", 2, 16},
      {"smaller over larger", 16, 2},
      {"none over some", 16, 0},
      {"some over none", 0, 16},
  };
  for (const Case& c : cases) {
    BelongingsRecord target;
    target.SetUID(kUid, c.target_uid_length);
    target.SetMAC(kMac, 6);
    BelongingsRecord source;
    source.SetUID(kUid, c.source_uid_length);
    target = source;
    EXPECT_EQ(RecordBytes(kUid, c.source_uid_length), RecordBytes(target.m_UID, target.m_UIDLength)) << c.what;
    EXPECT_EQ(c.source_uid_length, target.m_UIDLength) << c.what;
    // The source has no MAC, so the target's six bytes must not survive the assignment.
    EXPECT_EQ(nullptr, target.m_MAC) << c.what;
    EXPECT_EQ(0, target.m_MACLength) << c.what;
  }
}

TEST(BelongingsRecordTest, SelfAssignmentKeepsEverything) {
  std::unique_ptr<BelongingsRecord> record = FullReport();
  BelongingsRecord expected = *record;
  // The alias names the same object, so the assignment gets its own target as source. Freeing the
  // old buffers before copying would read freed memory here.
  BelongingsRecord& alias = *record;
  *record = alias;
  ExpectSameFields(expected, *record);
  // Setting a buffer from itself also keeps its bytes.
  record->SetUID(record->m_UID, record->m_UIDLength);
  // SetUID was handed the very buffer it replaces, so the bytes have to be copied before the old
  // buffer is released.
  EXPECT_EQ(RecordBytes(kUid, 16), RecordBytes(record->m_UID, record->m_UIDLength));
}

// A null buffer with a positive length and a real buffer with a negative length both end as null
// and 0, so the record does not claim bytes it lacks.
TEST(BelongingsRecordTest, BufferAndLengthAreSetTogether) {
  BelongingsRecord record;
  record.SetUID(nullptr, 16);
  EXPECT_EQ(nullptr, record.m_UID);
  EXPECT_EQ(0, record.m_UIDLength);
  record.SetMAC(kMac, -1);
  EXPECT_EQ(nullptr, record.m_MAC);
  EXPECT_EQ(0, record.m_MACLength);
}

}  // namespace
