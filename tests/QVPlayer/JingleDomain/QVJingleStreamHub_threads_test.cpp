// The Jingle stream hub as the session's media engine and as the hub the
// player takes its typed streams from.

#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/JingleStreamHubFactory.h"
#include "QVPlayer/JingleDomain/channels/ControlMediaChannel.h"
#include "QVPlayer/JingleDomain/channels/QVJingleBaseChannel.h"
#include "QVPlayer/JingleDomain/channels/SoundMediaChannel.h"
#include "QVPlayer/JingleDomain/channels/VideoMediaChannel.h"
#include "QVPlayer/JingleDomain/QVStreamAdapter_QVJingleChannel.h"
#include "common/FacilityRegistry.h"
#include "tests/QVPlayer/FakeLiveDomain.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

using qvjingle::QVJingleBaseChannel;
using qvjingle::QVJingleStreamHub;

class HubOwner : public FakeLiveDomain {
 public:
  void ReleaseStreamHub(QVStreamHub* hub) override { released.push_back(hub); }
  std::vector<QVStreamHub*> released;
};

TEST(QVJingleStreamHubTest, StreamTypesMapToTheirChannels) {
  QVJingleStreamHub hub(nullptr, false);
  QVJingleBaseChannel* control = hub.CreateControlChannel("control");
  QVJingleBaseChannel* sound = hub.CreateSoundChannel();
  QVJingleBaseChannel* video = hub.CreateVideoChannel(nullptr);
  QVJingleBaseChannel* data = hub.CreateControlChannel("data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(hub.CreateControlChannel("rvoice"), nullptr);
  EXPECT_TRUE(sound->ready());

  struct Case {
    unsigned type;
    QVJingleBaseChannel* channel;
  };
  const std::vector<Case> cases = {{2, sound},      {4, control},  {128, video},  {2048, control},
                                   {4096, control}, {1, nullptr},  {8, nullptr},  {256, nullptr},
                                   {1024, nullptr}, {64, nullptr}, {16, nullptr}, {32, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    QVStreamRef first = hub.GetStream(c.type);
    EXPECT_EQ(static_cast<bool>(first), c.channel != nullptr);
    if (!first) continue;
    // Each call makes an adapter of its own over the same channel.
    QVStreamRef second = hub.GetStream(c.type);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->GetState(), c.channel->GetState());
  }
  EXPECT_EQ(hub.FindChannel(QVJingleStreamHub::kDataKey), data);
  for (QVJingleBaseChannel* channel : {control, sound, video, data}) hub.DestroyChannel(channel);
  EXPECT_TRUE(hub.WaitUntilNoChannels(std::chrono::milliseconds(0)));
}

// An adapter handed out before its channel is destroyed answers as a closed
// stream and outlives the channel; a replaced channel stays destroyable.
TEST(QVJingleStreamHubTest, AdaptersOutliveTheirChannels) {
  QVJingleStreamHub hub(nullptr, false);
  QVJingleBaseChannel* rvideo = hub.CreateControlChannel("rvideo");
  QVStreamRef over_rvideo = hub.GetStream(128);
  QVJingleBaseChannel* video = hub.CreateVideoChannel(nullptr);
  EXPECT_EQ(hub.FindChannel(QVJingleStreamHub::kVideoKey), video);
  QVStreamRef over_video = hub.GetStream(128);

  LogCapture log;
  hub.DestroyChannel(video);
  EXPECT_TRUE(log.Contains(" QVJingleStreamHub DestroyChannel  1"));
  EXPECT_TRUE(log.Contains("QVJingleStreamHub deleted channel  1"));
  EXPECT_FALSE(hub.GetStream(128));
  EXPECT_EQ(over_video->GetState(), talk_base::SS_CLOSED);
  char buffer[32];
  size_t read = 7;
  int error = 0;
  EXPECT_EQ(over_video->ReadAll(buffer, sizeof(buffer), &read, &error, 1), talk_base::SR_ERROR);
  EXPECT_EQ(read, 0u);
  size_t written = 7;
  EXPECT_EQ(over_video->WriteAll(buffer, sizeof(buffer), &written, &error), talk_base::SR_ERROR);
  EXPECT_EQ(written, 0u);
  over_video->Close();

  // The rvideo channel that the RTP one replaced still works through its
  // adapter and is given up when destroyed.
  auto* rvideo_adapter = dynamic_cast<QVStreamAdapter_QVJingleChannel*>(over_rvideo.get());
  ASSERT_NE(rvideo_adapter, nullptr);
  EXPECT_FALSE(rvideo_adapter->channel_gone());
  hub.DestroyChannel(rvideo);
  EXPECT_TRUE(rvideo_adapter->channel_gone());
  EXPECT_EQ(over_rvideo->GetState(), talk_base::SS_CLOSED);

  // A channel the hub does not hold is left alone.
  log.Clear();
  hub.DestroyChannel(video);
  EXPECT_TRUE(log.Contains(" QVJingleStreamHub try DestroyChannel  "));
  EXPECT_FALSE(log.Contains("deleted channel"));
}

TEST(QVJingleStreamHubTest, WaitingForNoChannelsIsBoundedAndWoken) {
  QVJingleStreamHub hub(nullptr, true);
  QVJingleBaseChannel* sound = hub.CreateSoundChannel();
  EXPECT_FALSE(hub.WaitUntilNoChannels(std::chrono::milliseconds(20)));
  std::thread worker([&] { hub.DestroyChannel(sound); });
  EXPECT_TRUE(hub.WaitUntilNoChannels(std::chrono::seconds(30)));
  worker.join();
}

// Who produces the call's media, told once the authentication has agreed
// it: the sound channel made before turns, and channels made afterwards
// follow it.
TEST(QVJingleStreamHubTest, TheProducerTurnsTheSoundChannel) {
  for (bool producer : {true, false}) {
    SCOPED_TRACE(producer ? "this side produces" : "the peer produces");
    QVJingleStreamHub hub(nullptr, !producer);
    hub.Init(!producer);
    qvjingle::SoundMediaChannel* made = hub.CreateSoundChannel();
    EXPECT_NE(made->sender(), producer);
    hub.SetProducer(producer);
    EXPECT_EQ(made->sender(), producer);
    EXPECT_TRUE(made->ok());
    EXPECT_EQ(hub.sender(), producer);
    qvjingle::SoundMediaChannel* later = hub.CreateSoundChannel();
    EXPECT_EQ(later->sender(), producer);
    hub.DestroyChannel(later);
    hub.DestroyChannel(made);
  }
}

TEST(QVJingleStreamHubTest, TheFactoryMakesHubsOwnedByTheDomain) {
  qvjingle::JingleStreamHubFactory* factory = qvjingle::JingleStreamHubFactory::Instance();
  EXPECT_EQ(factory->Create("StreamHub_Lan"), nullptr);
  auto* orphan = static_cast<QVStreamHub*>(FacilityRegistry::Instance()->Create("StreamHub_Jingle"));
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(orphan->GetOwner(), nullptr);
  delete orphan;

  HubOwner domain;
  factory->set_domain(&domain);
  auto* hub = static_cast<QVJingleStreamHub*>(
      static_cast<QVStreamHub*>(FacilityRegistry::Instance()->Create("StreamHub_Jingle")));
  factory->set_domain(nullptr);
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(hub->GetOwner(), &domain);
  EXPECT_FALSE(hub->sender());
  EXPECT_EQ(hub->GetCapabilities(), 63);
  hub->Release();
  EXPECT_EQ(domain.released, std::vector<QVStreamHub*>{hub});
  // References: the last one deletes the hub (a leak would show here).
  EXPECT_EQ(hub->AddRef(), 1);
  EXPECT_EQ(hub->AddRef(), 2);
  hub->ReleaseRef();
  EXPECT_EQ(hub->GetRefCount(), 1);
  hub->ReleaseRef();
}

}  // namespace
