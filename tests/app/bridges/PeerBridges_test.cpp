#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QVPlayer/BelongingsManager.h"
#include "app/bridges/BelongingsManagerApple.h"
#include "app/bridges/BelongingsRecordApple.h"
#include "app/bridges/ConditionInterfaceWait.h"
#include "app/bridges/QVVariantApple.h"
#include "app/bridges/NotificationTranslatorApple.h"
#include "app/bridges/QVPlayerAppleTranslator.h"
#include "common/NotificationManager.h"

namespace {

TEST(BelongingsRecordAppleTest, ValidatesNameAddressAndPort) {
  BelongingsRecordApple record;
  EXPECT_FALSE(record.Validate());
  EXPECT_EQ(511u, record.GetBelongingsRecord().m_FeatureOptions);
  record.GetBelongingsRecord().m_Name = "Room";
  record.GetBelongingsRecord().m_Address = "192.0.2.2";
  EXPECT_FALSE(record.Validate());
  record.GetBelongingsRecord().m_Port = 6618;
  EXPECT_TRUE(record.Validate());
}

TEST(BelongingsRecordAppleTest, ByteBuffersCopyTheLengthSetBeforeThem) {
  unsigned char uid[16];
  for (int i = 0; i < 16; ++i) uid[i] = static_cast<unsigned char>(0xA0 + i);
  BelongingsRecordApple record;
  record.SetUID(uid);  // no length yet: nothing copied
  EXPECT_EQ(0, record.GetBelongingsRecord().m_UIDLength);
  EXPECT_EQ(nullptr, record.GetBelongingsRecord().m_UID);

  record.SetUIDLength(16);
  record.SetUID(uid);
  ASSERT_EQ(16, record.GetBelongingsRecord().m_UIDLength);
  EXPECT_EQ(0, std::memcmp(uid, record.GetBelongingsRecord().m_UID, 16));
  EXPECT_NE(uid, record.GetBelongingsRecord().m_UID);  // a copy of its own

  BelongingsRecordApple copy;
  copy.Copy(record);
  EXPECT_EQ(0, std::memcmp(uid, copy.GetBelongingsRecord().m_UID, 16));
}

// Peer reports become scan notifications on the reporting thread, with the
// record's fields, and the wanted feature always 1.
TEST(BelongingsManagerAppleTest, EveryReportIsPostedAsAScanNotification) {
  NotificationManager center;
  NotificationTranslatorApple translator(&center);
  std::vector<UiDictionary> reports;
  translator.AddNotification(BM_SignalReceiver::kScanStatusNotification,
                             [&](const UiDictionary& data) { reports.push_back(data); });
  BelongingsManager manager;
  manager.Init();
  int domain = 0;
  BelongingsRecord peer;
  peer.m_Name = "Salle de r\xC3\xA9union";
  peer.m_Address = "192.0.2.2";
  peer.m_Port = 6618;
  peer.m_WantedFeature = 4;
  peer.m_DiscoveringState = 1;
  peer.wanAuthPort = 65535;
  {
    BelongingsManagerApple bridge(&manager, &center);
    manager.SignalPeer(reinterpret_cast<QVLiveDomain*>(&domain), 7, peer);
  }
  manager.SignalPeer(reinterpret_cast<QVLiveDomain*>(&domain), 7, peer);  // bridge gone

  ASSERT_EQ(1u, reports.size());
  UiDictionary& r = reports[0];
  EXPECT_EQ(7, r["Status"].AsInt64());
  EXPECT_EQ(1, r["m_WantedFeature"].AsInt64());
  EXPECT_EQ("Salle de r\xC3\xA9union", r["m_Name"].text());
  EXPECT_EQ("192.0.2.2", r["m_Address"].text());
  EXPECT_EQ(6618, r["m_Port"].AsInt64());
  EXPECT_EQ(1, r["m_DiscoveringState"].AsInt64());
  EXPECT_EQ(65535, r["wanAuthPort"].AsInt64());  // widened without sign
  EXPECT_EQ(&domain, r["DomainHandle"].info_data());
}

TEST(QVPlayerAppleTranslatorTest, BoardHostNameKeepsThePartBeforeTheFirstDot) {
  struct Case {
    bool ok;
    const char* raw;
    const char* expected;
  };
  const std::string long_name(80, 'h');
  const Case cases[] = {
      {false, "ignored", "QVPlayer"},
      {true, "meeting-pc.example.org", "meeting-pc"},
      {true, "plain", "plain"},
      {true, long_name.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    const std::string name = QVPlayerAppleTranslator::BoardHostName(c.ok, c.raw);
    if (c.expected) {
      EXPECT_EQ(c.expected, name);
    } else {
      EXPECT_EQ(std::string(63, 'h'), name);
    }
  }
}

}  // namespace

namespace {

// The translator brings up a whole player and takes it down again; a stop
// with nothing playing returns at once, and a command reaches the core.
TEST(QVPlayerAppleTranslatorTest, BuildsThePlayerAndStopsAtOnceWhenIdle) {
  ConditionInterfaceWait wait;
  NotificationManager* center = NotificationManager::Instance();
  struct Core : QVNotification {
    void OnNotification(const std::string&, QVObjMap& data) override { seen = data; }
    QVObjMap seen;
  } core;
  center->AddNotification("Notification_Command", &core);
  {
    QVPlayerAppleTranslator translator(center, &wait);
    ASSERT_NE(nullptr, translator.GetBelongingsManager());
    ASSERT_NE(nullptr, translator.GetCommandManager());
    EXPECT_FALSE(translator.IsPlaying());
    EXPECT_TRUE(translator.StopMedia());
    QVVariantApple value = QVVariantApple::WithInt(3);
    EXPECT_TRUE(translator.Command(12, &value));
    EXPECT_EQ(QVObj(int32_t{12}), core.seen["CMD"]);
  }
  center->RemoveNotification("Notification_Command", &core);
}

}  // namespace
