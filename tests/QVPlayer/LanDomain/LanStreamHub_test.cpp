#include "QVPlayer/LanDomain/QVLanStreamHub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/LanDomain/QVLanChannelSetup.h"
#include "QVPlayer/LanDomain/QVLanStream.h"
#include "QVPlayer/QVStreamType.h"
#include "tests/QVPlayer/FakeLiveDomain.h"
#include "tests/QVPlayer/LanDomain/LanStreamLoopback.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kControl = QVStreamType_Control;
constexpr unsigned kVideo = QVStreamType_Video;
constexpr unsigned kAudio = QVStreamType_Audio;
constexpr unsigned kCmdRecv = QVStreamType_CommandReceive;
constexpr unsigned kCmdSend = QVStreamType_CommandSend;
constexpr unsigned kDataRecv = QVStreamType_DataReceive;
constexpr unsigned kDataSend = QVStreamType_DataSend;
constexpr unsigned kSub0 = QVStreamType_VideoSub0;
constexpr unsigned kSub1 = QVStreamType_VideoSub1;
constexpr unsigned kSub2 = QVStreamType_VideoSub2;
constexpr unsigned kSub3 = QVStreamType_VideoSub3;

// A peer that listens on P+1 and P+2 of the loopback address like a host,
// without accepting: the kernel queues the connections in the order they
// were established, which is what the test reads back.
class LanStreamHubTest : public LanStreamLoopback {
 protected:
  void TearDown() override {
    video_listener_.reset();
    audio_listener_.reset();
    LanStreamLoopback::TearDown();
  }

  // `video_queue` is the backlog of the P+1 listener (Linux queues one
  // connection more than the backlog and drops requests beyond).
  void OpenPeerPorts(int video_queue = 16) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      video_listener_.reset(manager_.CreateSocket(SOCK_STREAM));
      audio_listener_.reset(manager_.CreateSocket(SOCK_STREAM));
      ASSERT_EQ(video_listener_->Bind(Loopback()), 0);
      const int video_port = video_listener_->GetLocalAddress().port();
      if (video_port < 65535 && audio_listener_->Bind(Loopback(video_port + 1)) == 0) {
        ASSERT_EQ(video_listener_->Listen(video_queue), 0);
        ASSERT_EQ(audio_listener_->Listen(16), 0);
        reception_port_ = video_port - 1;
        return;
      }
    }
    FAIL() << "no two neighbouring loopback ports free";
  }

  std::unique_ptr<QVLanStreamHub> NewHub(int connect_timeout = 1) {
    auto hub = std::make_unique<QVLanStreamHub>();
    hub->SetConnectTimeout(connect_timeout);
    return hub;
  }

  std::unique_ptr<QVLanStreamHub> Setup(unsigned mask, unsigned* opened, int connect_timeout = 1) {
    return std::unique_ptr<QVLanStreamHub>(QVLanChannelSetup::SetupChannels(
        NewHub(connect_timeout), "127.0.0.1", reception_port_, mask, opened));
  }

  static int LocalPort(QVStream* stream) {
    return static_cast<QVLanStream*>(stream)->GetLocalAddress().port();
  }

  // The types of the queued connections, oldest first, found by matching
  // each connection's client port with the hub's streams; 0 for a
  // connection the hub does not hold.
  static std::vector<unsigned> TypesInArrivalOrder(
      QVLanStreamHub* hub, const std::vector<std::unique_ptr<QVSocket>>& accepted) {
    static const unsigned kAllTypes[] = {kControl, kAudio,    kCmdRecv, kCmdSend, kDataRecv,
                                         kDataSend, kSub0,    kSub1,    kSub2,    kSub3};
    std::vector<unsigned> types;
    for (const auto& connection : accepted) {
      unsigned found = 0;
      for (unsigned type : kAllTypes) {
        QVStream* stream = hub->GetStream(type).get();
        if (stream && LocalPort(stream) == connection->GetRemoteAddress().port()) found = type;
      }
      types.push_back(found);
    }
    return types;
  }

  std::unique_ptr<QVSocket> video_listener_;
  std::unique_ptr<QVSocket> audio_listener_;
  int reception_port_ = 0;
};

TEST_F(LanStreamHubTest, StreamMasksGivePortOrderAndOpenedMask) {
  struct Case {
    unsigned mask;
    std::vector<unsigned> at_video_port;  // in the order established
    std::vector<unsigned> at_audio_port;
    unsigned opened;
  };
  const unsigned kEverything =
      kControl | kVideo | kSub3 | kCmdRecv | kCmdSend | kDataRecv | kDataSend | kAudio;
  const Case cases[] = {
      {kVideo | kSub0 | kSub1 | kCmdRecv | kCmdSend, {kSub0, kSub1, kCmdRecv, kCmdSend}, {},
       kVideo | kSub0 | kSub1 | kCmdRecv | kCmdSend},
      {kEverything,
       {kControl, kSub0, kSub1, kSub2, kSub3, kCmdRecv, kCmdSend, kDataRecv, kDataSend},
       {kAudio},
       kEverything | kSub0 | kSub1 | kSub2},
      // The highest count bit gives the number of sub-streams.
      {kVideo | kSub2 | kSub0, {kSub0, kSub1, kSub2}, {}, kVideo | kSub0 | kSub1 | kSub2},
      // The video bit alone opens nothing, and count bits without it neither.
      {kVideo, {}, {}, 0},
      {kSub0 | kSub1 | kAudio, {}, {kAudio}, kAudio},
      {kDataSend | kDataRecv | kControl, {kControl, kDataRecv, kDataSend}, {},
       kControl | kDataRecv | kDataSend},
  };
  OpenPeerPorts();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask);
    unsigned opened = 12345;
    std::unique_ptr<QVLanStreamHub> hub = Setup(c.mask, &opened);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(TypesInArrivalOrder(hub.get(), AcceptQueued(video_listener_.get())),
              c.at_video_port);
    EXPECT_EQ(TypesInArrivalOrder(hub.get(), AcceptQueued(audio_listener_.get())),
              c.at_audio_port);
  }
}

TEST_F(LanStreamHubTest, FailedSetupDestroysEveryStreamItOpened) {
  struct Case {
    const char* name;
    unsigned mask;
    int video_queue;  // the peer's P+1 takes this many connections more
    // The peer's queues afterwards: one entry per connection that was made.
    size_t video_connections;
    size_t audio_connections;
  };
  const Case cases[] = {
      // The loop stops at the failed sub-stream; the later types are still
      // requested (audio is) before the set-up fails.
      {"second sub-stream fails", kControl | kVideo | kSub1 | kAudio, 1, 2, 1},
      // Any other failure stops the requests there.
      {"data-receive stream fails", kControl | kDataRecv | kDataSend | kAudio, 0, 1, 0},
      {"control stream refused", kControl | kAudio, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPeerPorts(c.video_queue < 0 ? 1 : c.video_queue);
    if (c.video_queue < 0) video_listener_->Close();  // nobody at P+1: refused
    unsigned opened = 12345;
    EXPECT_EQ(Setup(c.mask, &opened), nullptr);
    EXPECT_EQ(opened, 0u);
    std::vector<std::unique_ptr<QVSocket>> video = AcceptQueued(video_listener_.get());
    std::vector<std::unique_ptr<QVSocket>> audio = AcceptQueued(audio_listener_.get());
    EXPECT_EQ(video.size(), c.video_connections);
    EXPECT_EQ(audio.size(), c.audio_connections);
    for (const auto& connection : video) EXPECT_TRUE(SeesClosed(connection.get()));
    for (const auto& connection : audio) EXPECT_TRUE(SeesClosed(connection.get()));
  }
}

TEST_F(LanStreamHubTest, AliasesAndRepeatedRequestsGiveTheSameStream) {
  OpenPeerPorts();
  unsigned opened = 0;
  std::unique_ptr<QVLanStreamHub> hub = Setup(kVideo | kSub0 | kAudio, &opened);
  ASSERT_NE(hub, nullptr);
  ASSERT_NE(hub->GetStream(kAudio).get(), nullptr);
  EXPECT_EQ(hub->GetStream(QVStreamType_Alias4096).get(), hub->GetStream(kAudio).get());
  EXPECT_EQ(hub->GetStream(QVStreamType_Alias2048).get(), hub->GetStream(kSub0).get());
  EXPECT_EQ(hub->GetStream(kCmdRecv).get(), nullptr);

  const talk_base::SocketAddress audio_port = audio_listener_->GetLocalAddress();
  int error = 77;
  EXPECT_EQ(hub->RequestConnectedStream(kAudio, audio_port, &error), hub->GetStream(kAudio).get());
  EXPECT_EQ(error, 77);
  EXPECT_EQ(AcceptQueued(audio_listener_.get()).size(), 1u);  // no second connection
}

TEST_F(LanStreamHubTest, StreamsSomeoneHoldsOutliveTheHub) {
  OpenPeerPorts();
  unsigned opened = 0;
  std::unique_ptr<QVLanStreamHub> hub = Setup(kControl | kCmdRecv | kCmdSend, &opened);
  ASSERT_NE(hub, nullptr);
  std::vector<std::unique_ptr<QVSocket>> peers = AcceptQueued(video_listener_.get());
  ASSERT_EQ(peers.size(), 3u);  // control, command receive, command send

  QVStream* held = hub->GetStream(kCmdSend).release();
  QVStream* returned = hub->GetStream(kCmdRecv).release();
  hub->ReturnConnectedStream(returned);
  EXPECT_EQ(hub->GetStream(kCmdRecv).get(), nullptr);
  hub.reset();

  // The control stream went with the hub; the held ones still carry data.
  EXPECT_TRUE(SeesClosed(peers[0].get()));
  size_t written = 0;
  int error = 0;
  EXPECT_EQ(held->WriteWithTimeout("send", 4, &written, &error, 5), talk_base::SR_SUCCESS);
  EXPECT_EQ(ReceiveAtPeer(peers[2].get(), 4), "send");
  EXPECT_EQ(returned->WriteWithTimeout("recv", 4, &written, &error, 5), talk_base::SR_SUCCESS);
  EXPECT_EQ(ReceiveAtPeer(peers[1].get(), 4), "recv");

  // The last reference ends each stream and its connection.
  held->Release();
  returned->Release();
  EXPECT_TRUE(SeesClosed(peers[1].get()));
  EXPECT_TRUE(SeesClosed(peers[2].get()));
}

TEST_F(LanStreamHubTest, CloseAllClosesEveryStreamAndKeepsTheEntries) {
  OpenPeerPorts();
  unsigned opened = 0;
  std::unique_ptr<QVLanStreamHub> hub = Setup(kControl | kAudio, &opened);
  ASSERT_NE(hub, nullptr);
  std::vector<std::unique_ptr<QVSocket>> video = AcceptQueued(video_listener_.get());
  std::vector<std::unique_ptr<QVSocket>> audio = AcceptQueued(audio_listener_.get());
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(audio.size(), 1u);

  hub->CloseAll();
  ASSERT_NE(hub->GetStream(kControl).get(), nullptr);
  EXPECT_EQ(hub->GetStream(kControl).get()->GetState(), talk_base::SS_CLOSED);
  EXPECT_EQ(hub->GetStream(kAudio).get()->GetState(), talk_base::SS_CLOSED);
  EXPECT_TRUE(SeesClosed(video[0].get()));
  EXPECT_TRUE(SeesClosed(audio[0].get()));
}

TEST_F(LanStreamHubTest, PeerThatNeverAnswersGivesNullWithinTheConnectTimeOut) {
  // A listener with a full queue drops the request: only the time-out ends
  // the connect. 192.0.2.1 (documentation range) is unroutable here.
  OpenPeerPorts(0);
  std::unique_ptr<QVLanStreamHub> filler = NewHub();
  int error = 0;
  ASSERT_NE(filler->RequestConnectedStream(kControl, video_listener_->GetLocalAddress(), &error),
            nullptr);
  const talk_base::SocketAddress silent[] = {video_listener_->GetLocalAddress(),
                                             talk_base::SocketAddress("192.0.2.1", 6619)};
  for (const talk_base::SocketAddress& address : silent) {
    SCOPED_TRACE(address.ToString());
    std::unique_ptr<QVLanStreamHub> hub = NewHub(1);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(hub->RequestConnectedStream(kCmdRecv, address, &error), nullptr);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(hub->GetStream(kCmdRecv).get(), nullptr);
  }
}

// Records the hubs handed back to it.
class ReleasingDomain : public FakeLiveDomain {
 public:
  void ReleaseStreamHub(QVStreamHub* hub) override { released.push_back(hub); }
  std::vector<QVStreamHub*> released;
};

TEST_F(LanStreamHubTest, ReleaseHandsTheHubToItsOwner) {
  ReleasingDomain domain;
  QVLanStreamHub hub(&domain);
  EXPECT_EQ(hub.GetOwner(), &domain);
  hub.Release();
  EXPECT_EQ(domain.released, std::vector<QVStreamHub*>{&hub});
}

}  // namespace
