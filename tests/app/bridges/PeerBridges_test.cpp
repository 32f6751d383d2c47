#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/BelongingsManager.h"
#include "QVPlayer/Broker_MSG_Auth.h"
#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/QVPlayer.h"
#include "app/bridges/BelongingsManagerApple.h"
#include "app/bridges/BelongingsRecordApple.h"
#include "app/bridges/QVVariantApple.h"
#include "app/bridges/NotificationTranslatorApple.h"
#include "app/bridges/QVPlayerAppleTranslator.h"
#include "common/FacilityType.h"
#include "common/NotificationManager.h"
#include "tests/QVPlayer/FakeLiveDomain.h"
#include "tests/QVPlayer/TestFeature.h"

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

// The interface thread's queue as the translator sees it: reports are only
// posted there, and run when the test runs them.
class PostedReports {
 public:
  QVPlayerAppleTranslator::PostToInterface Poster() {
    return [this](std::function<void()> work) {
      std::lock_guard<std::mutex> lock(lock_);
      queue_.push_back(std::move(work));
      posted_.notify_all();
    };
  }
  // Waits (bounded) for `count` reports and runs them.
  bool RunReports(size_t count) {
    std::vector<std::function<void()>> pending;
    {
      std::unique_lock<std::mutex> lock(lock_);
      if (!posted_.wait_for(lock, std::chrono::seconds(30), [&] { return queue_.size() >= count; })) {
        return false;
      }
      pending.swap(queue_);
    }
    for (auto& work : pending) work();
    return true;
  }
  size_t Pending() {
    std::lock_guard<std::mutex> lock(lock_);
    return queue_.size();
  }

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::vector<std::function<void()>> queue_;
};

// The translator brings up a whole player and takes it down again; a
// command reaches the core.
TEST(QVPlayerAppleTranslatorTest, BuildsThePlayerAndHandsCommandsToIt) {
  PostedReports reports;
  NotificationManager* center = NotificationManager::Instance();
  struct Core : QVNotification {
    void OnNotification(const std::string&, QVObjMap& data) override { seen = data; }
    QVObjMap seen;
  } core;
  center->AddNotification("Notification_Command", &core);
  {
    QVPlayerAppleTranslator translator(center, reports.Poster());
    ASSERT_NE(nullptr, translator.GetBelongingsManager());
    ASSERT_NE(nullptr, translator.GetCommandManager());
    EXPECT_FALSE(translator.IsPlaying());
    QVVariantApple value = QVVariantApple::WithInt(3);
    EXPECT_TRUE(translator.Command(12, &value));
    EXPECT_EQ(QVObj(int32_t{12}), core.seen["CMD"]);
  }
  center->RemoveNotification("Notification_Command", &core);
}

// A play and a stop never answer on the calling thread: each reports
// through the interface thread's queue, in the order they were asked for,
// the stop also when nothing played.
TEST(QVPlayerAppleTranslatorTest, PlaysAndStopsReportThroughTheInterfaceQueueInOrder) {
  PostedReports reports;
  QVPlayerAppleTranslator translator(NotificationManager::Instance(), reports.Poster());
  std::vector<std::string> heard;
  auto image_cast = std::make_shared<BelongingsRecordApple>();
  image_cast->GetBelongingsRecord().m_WantedFeature = 64;  // no factory makes it: result 1
  translator.RequestPlayMedia(image_cast, [&](int result) {
    heard.push_back("played " + std::to_string(result));
  });
  translator.StopMedia([&] { heard.push_back("stopped"); });
  EXPECT_TRUE(heard.empty());
  ASSERT_TRUE(reports.RunReports(2));
  EXPECT_EQ((std::vector<std::string>{"played 1", "stopped"}), heard);
  EXPECT_FALSE(translator.IsPlaying());
}

// A report still queued when the translator goes does nothing when the
// interface thread gets to it.
TEST(QVPlayerAppleTranslatorTest, AReportThatOutlivesTheTranslatorDoesNothing) {
  PostedReports reports;
  bool stopped = false;
  {
    QVPlayerAppleTranslator translator(NotificationManager::Instance(), reports.Poster());
    translator.StopMedia([&] { stopped = true; });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (reports.Pending() == 0 && std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(1u, reports.Pending());
  }
  ASSERT_TRUE(reports.RunReports(1));
  EXPECT_FALSE(stopped);
}

// A domain whose peer stopped answering: a play's wait for its
// authentication channel and a host session's wait for its streams last
// until they are cancelled or, as a real peer's readiness waits do, until a
// long bound runs out.
class SilentPeerDomain : public FakeLiveDomain {
 public:
  static constexpr std::chrono::seconds kPeerWait{60};

  using FakeLiveDomain::GetPeerAuthChannel;
  using FakeLiveDomain::OpenHostChannels;
  QVStream* GetPeerAuthChannel(BelongingsRecord&, QVConnectCancel& cancel) override {
    Wait(cancel);
    return nullptr;
  }
  QVStreamHub* OpenHostChannels(unsigned, unsigned* opened, QVConnectCancel& cancel) override {
    if (opened) *opened = 0;
    Wait(cancel);
    return nullptr;
  }

  // Whether a wait has begun (bounded).
  bool AwaitWaiting() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return begun_ > 0; });
  }
  // The waits that a cancel ended, and those that ran to the bound.
  int cancelled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
  }
  int timed_out() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timed_out_;
  }

 private:
  void Wait(QVConnectCancel& cancel) {
    bool woken = false;
    // The wake runs under the cancel's own lock: this lock is never held
    // while the cancel's is taken here.
    const bool attached = cancel.Attach([this, &woken] {
      std::lock_guard<std::mutex> lock(mutex_);
      woken = true;
      changed_.notify_all();
    });
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++begun_;
      changed_.notify_all();
      if (attached && !changed_.wait_for(lock, kPeerWait, [&woken] { return woken; })) {
        ++timed_out_;
      } else {
        ++cancelled_;
      }
    }
    if (attached) cancel.Detach();
  }

  std::mutex mutex_;  // guards the counts
  std::condition_variable changed_;
  int begun_ = 0;
  int cancelled_ = 0;
  int timed_out_ = 0;
};

// The peer stopped answering while a play waits for it: a stop, or the
// translator's end (the application's exit), cuts that wait short instead
// of waiting behind it for the peer's bound; a play asked for before the
// stop and not yet begun ends without asking the peer.
TEST(QVPlayerAppleTranslatorTest, AStopOrTheEndCutsShortAPlayWaitingForItsPeer) {
  enum class End { kStop, kStopWithAPlayQueued, kTranslatorGoes };
  struct Case {
    const char* name;
    End end;
  };
  const Case cases[] = {{"stop", End::kStop},
                        {"stop with a play queued behind", End::kStopWithAPlayQueued},
                        {"the translator goes", End::kTranslatorGoes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFeatureFactory desktop("QVTest_TranslatorDesktop", FacilityType_DesktopFeature);
    SilentPeerDomain domain;
    PostedReports reports;
    std::vector<std::string> heard;
    {
      QVPlayerAppleTranslator translator(NotificationManager::Instance(), reports.Poster());
      auto peer = std::make_shared<BelongingsRecordApple>();
      peer->GetBelongingsRecord().m_WantedFeature = 1;
      peer->GetBelongingsRecord().DomainHandle = static_cast<QVLiveDomain*>(&domain);
      auto played = [&heard](int result) { heard.push_back("played " + std::to_string(result)); };
      translator.RequestPlayMedia(peer, played);
      ASSERT_TRUE(domain.AwaitWaiting());
      if (c.end == End::kStopWithAPlayQueued) translator.RequestPlayMedia(peer, played);
      if (c.end != End::kTranslatorGoes) {
        translator.StopMedia([&heard] { heard.push_back("stopped"); });
        const size_t reported = c.end == End::kStop ? 2 : 3;
        ASSERT_TRUE(reports.RunReports(reported)) << "the stop waited for the peer";
        std::vector<std::string> expected(reported - 1, "played 2");
        expected.push_back("stopped");
        EXPECT_EQ(expected, heard);
      }
    }
    EXPECT_EQ(1, domain.cancelled());
    EXPECT_EQ(0, domain.timed_out());
    EXPECT_EQ(desktop.log().created.load(), desktop.log().destroyed.load());
  }
}

// Over the internet the host side serves a peer without StartService: the
// translator's end (the application's exit) cuts short the execution
// thread's wait for such a session's streams before it joins that thread.
TEST(QVPlayerAppleTranslatorTest, TheEndCutsShortAHostSessionWaitingForItsPeersStreams) {
  TestFeatureFactory desktop("QVTest_TranslatorHostDesktop", FacilityType_DesktopFeature);
  SilentPeerDomain domain;
  PostedReports reports;
  {
    QVPlayerAppleTranslator translator(NotificationManager::Instance(), reports.Poster());
    QVPlayer* player = translator.player();
    // The broker's host side, as a reception thread runs it after the
    // peer's credentials passed.
    Broker_MSG_Auth::PayloadType::AuthRequestType request;
    Broker_MSG_Auth::PayloadType::AuthResponseType response;
    request.RequestFeature = 1;
    bool checked = false;
    player->OnPeerRequestCheck(&request, &response, &checked);
    ASSERT_TRUE(checked);
    auto answered = std::async(std::launch::async, [&] {
      bool served = false;
      player->OnPeerAuthRequest(&domain, &request, &response, &served);
      return served;
    });
    ASSERT_TRUE(domain.AwaitWaiting());
    // The peer hears its answer before its streams are awaited.
    ASSERT_EQ(std::future_status::ready, answered.wait_for(std::chrono::seconds(30)));
    EXPECT_TRUE(answered.get());
  }
  EXPECT_EQ(1, domain.cancelled());
  EXPECT_EQ(0, domain.timed_out());
  EXPECT_EQ(desktop.log().created.load(), desktop.log().destroyed.load());
}

}  // namespace
