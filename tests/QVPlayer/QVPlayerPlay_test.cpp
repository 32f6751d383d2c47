/*
 * Follows play requests from the wanted feature number to the point where a peer would be
 * contacted, with fake domains and groups that have no channel to give. A result of 2 means a
 * feature was made but the peer was out of reach, and 1 means the request was refused earlier.
 * Counters on the fakes confirm the difference, and the factories' logs show that features made on
 * the way are destroyed again. Play, PlayMedia, broadcast and playback are covered, and also the
 * control calls while nothing plays.
 */
#include <gtest/gtest.h>

#include <string>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/QVLiveDomainGroup.h"
#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "common/FacilityType.h"
#include "tests/QVPlayer/FakeLiveDomain.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/QVPlayer/TestFeature.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

// A group whose common record asks for one feature and whose peers cannot
// be reached.
class OneFeatureGroup : public QVLiveDomainGroup {
 public:
  OneFeatureGroup(QVLiveDomain* domain, uint32_t wanted) : QVLiveDomainGroup(domain), wanted_(wanted) {}
  bool Init() override { return true; }
  // The count tells a refusal made before any contact from a failed contact, since null is
  // returned in either case.
  QVStream* GetPeerAuthChannel() override {
    ++channels_asked;
    return nullptr;
  }
  QVStreamHub* SetupChannels(unsigned, unsigned*) override { return nullptr; }
  QVStreamHub* OpenHostChannels(unsigned, unsigned*) override { return nullptr; }
  void ReleaseStreamHub(QVStreamHub*) override {}
  bool AddMember(BelongingsRecord&) override { return true; }
  void RemoveMember(BelongingsRecord&) override {}
  bool GetCommonProperties(BelongingsRecord& out) override {
    // Broadcasting gets the wanted feature from here, as the caller passes only the group and no
    // record.
    out.m_WantedFeature = wanted_;
    return true;
  }
  bool SetCommonProperties(BelongingsRecord&) override { return true; }

  int channels_asked = 0;

 private:
  const uint32_t wanted_;
};

// A domain that counts how often it was asked for a peer's channel.
class CountingDomain : public FakeLiveDomain {
 public:
  QVStream* GetPeerAuthChannel(BelongingsRecord&) override {
    ++channels_asked;
    return nullptr;
  }
  int channels_asked = 0;
};

class QVPlayerPlayTest : public ::testing::Test {
 protected:
  QVPlayerPlayTest()
      : desktop_("QVTest_Desktop", FacilityType_DesktopFeature),
        camera_("QVTest_Cam", FacilityType_CameraFeature) {
    // An empty path means no log file. It has to be posted before Init, which sets up the logging.
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
    execution_.Start();
    player_.Init(&execution_);
  }
  ~QVPlayerPlayTest() override {
    // The execution thread must be still before the members are destroyed, as it may be working on
    // the player.
    execution_.Stop();
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
    talk_base::LogMessage::LogThreads(false);
  }

  BelongingsRecord Peer(uint32_t wanted) {
    BelongingsRecord peer;
    peer.m_WantedFeature = wanted;
    // The handle leads the player back to the counting domain, so contact with this peer shows up
    // in its channels_asked.
    peer.DomainHandle = static_cast<QVLiveDomain*>(&domain_);
    return peer;
  }

  TestFeatureFactory desktop_;
  TestFeatureFactory camera_;
  CountingDomain domain_;
  talk_base::Thread execution_;
  // Declared last and therefore destroyed first, while the thread, the domain and the factories
  // still exist.
  QVPlayer player_;
};

TEST_F(QVPlayerPlayTest, TheFeatureChoiceOfEachRoad) {
  struct Case {
    uint32_t wanted;
    bool older_road;  // QVPlayer::Play instead of PlayMedia
    int result;       // 2: a feature was made, and the peer could not be reached
    bool logged;      // "Feature not support"
  };
  // The two roads differ for 32, which PlayMedia refuses and Play accepts. For 4 and 64 PlayMedia
  // refuses with a log line, while Play refuses 8 and 64 silently. The value 3 is refused,
  // although 1 and 2 are each accepted alone.
  const Case cases[] = {
      {1, false, 2, false}, {2, false, 2, false}, {32, false, 1, false}, {32, true, 2, false},
      {4, false, 1, true},  {8, true, 1, false},  {64, false, 1, true},  {64, true, 1, false},
      {3, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wanted " << c.wanted << (c.older_road ? " older road" : ""));
    LogCapture log;
    // The domain's counter runs on through all rows, so each row compares with the value it
    // started from.
    const int asked = domain_.channels_asked;
    BelongingsRecord peer = Peer(c.wanted);
    EXPECT_EQ(c.result, c.older_road ? player_.Play(&peer) : player_.PlayMedia(&peer));
    // Only a feature that was made leads to an exchange with the peer.
    EXPECT_EQ(asked + (c.result == 2 ? 1 : 0), domain_.channels_asked);
    EXPECT_EQ(c.logged, log.Contains("Feature not support"));
    EXPECT_FALSE(player_.IsPlaying());
  }
  // Holds whether a row made a feature or not: a failed contact must not leave one behind.
  EXPECT_EQ(desktop_.log().created.load(), desktop_.log().destroyed.load());
  EXPECT_EQ(camera_.log().created.load(), camera_.log().destroyed.load());
}

TEST_F(QVPlayerPlayTest, BroadcastRefusesTheDesktopAndTheCamera) {
  struct Case {
    uint32_t wanted;
    const char* logged;
  };
  const Case cases[] = {{1, "execBroadcastMedia: Desktop Feature not support"},
                        {2, "execBroadcastMedia: Cam Feature not support"}};
  for (const Case& c : cases) {
    LogCapture log;
    OneFeatureGroup group(&domain_, c.wanted);
    EXPECT_EQ(1, player_.BroadcastMedia(&group));
    EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    // Zero shows that the refusal came before the group was asked for a channel.
    EXPECT_EQ(0, group.channels_asked);
  }
}

TEST_F(QVPlayerPlayTest, PlaybackWithoutAControllerIsNotAvailable) {
  BelongingsRecord peer = Peer(1);
  peer.m_DiscoveringState = 2;  // no exchange with the broker first
  LogCapture log;
  EXPECT_EQ(1, player_.PlayMediaWithPlayback(&peer, "QVTest_NoSuchController"));
  EXPECT_TRUE(log.Contains("Playback controller not support"));
  // Compares the two counts and not a fixed number, so it holds whether or not a feature is made
  // before the controller is looked up.
  EXPECT_EQ(desktop_.log().created.load(), desktop_.log().destroyed.load());
}

TEST_F(QVPlayerPlayTest, StopSuspendAndResumeDoNothingWhileNothingPlays) {
  PostBarrier barrier;
  LogCapture log;
  player_.StopMedia();
  player_.SuspendMedia();
  player_.ResumeMedia();
  // Lets the execution thread finish what the three calls may have queued. Without it, the check
  // for the missing log line could run too early.
  ASSERT_TRUE(barrier.PassThrough(&execution_));
  EXPECT_FALSE(log.Contains("Peer Media Stopped!"));
}

}  // namespace
