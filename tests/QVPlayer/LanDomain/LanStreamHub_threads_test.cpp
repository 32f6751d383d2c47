#include "QVPlayer/LanDomain/QVLanStreamHub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QVPlayer/LanDomain/QVLanChannelSetup.h"
#include "QVPlayer/LanDomain/QVLanHostChannels.h"
#include "QVPlayer/LanDomain/QVLanStream.h"
#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/QVStreamType.h"
#include "tests/QVPlayer/LanDomain/LanStreamLoopback.h"
#include "tests/common/QVSocket/LogCapture.h"

using talk_base::SR_ERROR;
using talk_base::SR_SUCCESS;

namespace {

constexpr unsigned kControl = QVStreamType_Control;
constexpr unsigned kVideo = QVStreamType_Video;
constexpr unsigned kAudio = QVStreamType_Audio;
constexpr unsigned kCmdRecv = QVStreamType_CommandReceive;
constexpr unsigned kCmdSend = QVStreamType_CommandSend;
constexpr unsigned kDataRecv = QVStreamType_DataReceive;
constexpr unsigned kDataSend = QVStreamType_DataSend;
constexpr unsigned kSub0 = QVStreamType_VideoSub0;
constexpr unsigned kSub1 = QVStreamType_VideoSub1;

constexpr int kHostWaitMs = 10000;

// The host side on this thread; the peer's connections come from another.
class LanStreamHubThreadsTest : public LanStreamLoopback {
 protected:
  void SetUp() override {
    LanStreamLoopback::SetUp();
    FindHostPorts();
  }

  // Two neighbouring ports free on every local address, as the host binds
  // them; the client reaches them as the reception port plus 1 and plus 2.
  void FindHostPorts() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::unique_ptr<QVSocket> video(manager_.CreateSocket(SOCK_STREAM));
      std::unique_ptr<QVSocket> audio(manager_.CreateSocket(SOCK_STREAM));
      ASSERT_EQ(video->Bind(talk_base::SocketAddress(0u, 0)), 0);
      const int port = video->GetLocalAddress().port();
      if (port < 65535 && audio->Bind(talk_base::SocketAddress(0u, port + 1)) == 0) {
        video_port_ = port;
        audio_port_ = port + 1;
        return;
      }
    }
    FAIL() << "no two neighbouring ports free";
  }

  std::unique_ptr<QVLanHostChannels> NewHost(unsigned mask, const std::string& peer = "127.0.0.1") {
    return std::make_unique<QVLanHostChannels>(std::make_unique<QVLanStreamHub>(), mask,
                                               video_port_, audio_port_, peer);
  }

  // A connected client stream from `source` (an address of the loopback
  // network) to the host port; null when the connection failed.
  std::unique_ptr<QVLanStream> ConnectFrom(const char* source, int port) {
    QVAsyncSocket* socket = manager_.CreateAsyncSocket(SOCK_STREAM);
    EXPECT_EQ(socket->Bind(talk_base::SocketAddress(source, 0)), 0);
    auto stream = std::make_unique<QVLanStream>(socket);
    int error = 0;
    if (stream->Connect(Loopback(port), &error, 5) != QVLanStream::kConnected) return nullptr;
    return stream;
  }

  // The far end closed the stream.
  static bool EndedByHost(QVLanStream* stream) {
    char byte = 0;
    size_t read = 0;
    int error = 0;
    return stream->ReadWithTimeout(&byte, 1, &read, &error, kPeerWaitSeconds, 0) == SR_ERROR;
  }

  // The host's stream of `host_type` carries what the client writes on
  // `client`.
  static void ExpectLinked(QVLanStreamHub* host, unsigned host_type, QVStream* client,
                           const std::string& text) {
    QVStream* hosted = host->GetStream(host_type).get();
    ASSERT_NE(hosted, nullptr);
    size_t count = 0;
    int error = 0;
    ASSERT_EQ(client->WriteWithTimeout(text.data(), text.size(), &count, &error, 5), SR_SUCCESS);
    std::string received(text.size(), '\0');
    ASSERT_EQ(hosted->ReadWithTimeout(&received[0], received.size(), &count, &error, 5, 0),
              SR_SUCCESS);
    EXPECT_EQ(received, text);
  }

  int video_port_ = 0;
  int audio_port_ = 0;
};

TEST_F(LanStreamHubThreadsTest, HostTypesStreamsInArrivalOrder) {
  const unsigned mask = kControl | kVideo | kSub0 | kCmdRecv | kCmdSend | kAudio;
  std::unique_ptr<QVLanHostChannels> host = NewHost(mask);
  ASSERT_TRUE(host->StartServers());

  // One connection after the other, each established before the next.
  std::future<std::vector<std::unique_ptr<QVLanStream>>> peer = std::async(std::launch::async, [&] {
    std::vector<std::unique_ptr<QVLanStream>> streams;
    for (int port : {video_port_, video_port_, video_port_, video_port_, audio_port_}) {
      streams.push_back(ConnectFrom("127.0.0.1", port));
    }
    return streams;
  });
  std::unique_ptr<QVLanStreamHub> hub = host->AwaitStreams(kHostWaitMs);
  std::vector<std::unique_ptr<QVLanStream>> clients = peer.get();
  ASSERT_NE(hub, nullptr);
  for (const auto& client : clients) ASSERT_NE(client, nullptr);

  const std::pair<unsigned, size_t> expected[] = {
      {kControl, 0}, {kSub0, 1}, {kCmdSend, 2}, {kCmdRecv, 3}, {kAudio, 4}};
  for (const auto& type_and_arrival : expected) {
    SCOPED_TRACE(testing::Message() << "type " << type_and_arrival.first);
    auto* hosted = static_cast<QVLanStream*>(hub->GetStream(type_and_arrival.first).get());
    ASSERT_NE(hosted, nullptr);
    EXPECT_EQ(hosted->GetRemoteAddress(),
              clients[type_and_arrival.second]->GetLocalAddress());
  }
}

TEST_F(LanStreamHubThreadsTest, HostClosesStrangersAndStreamsBeyondTheExpectedOnes) {
  std::unique_ptr<QVLanHostChannels> host = NewHost(kControl | kAudio);
  ASSERT_TRUE(host->StartServers());

  struct Peers {
    std::unique_ptr<QVLanStream> stranger, control, extra, audio;
  };
  std::future<Peers> peer = std::async(std::launch::async, [&] {
    Peers peers;
    // Another address of this machine: not the peer that authenticated.
    peers.stranger = ConnectFrom("127.0.0.2", video_port_);
    peers.control = ConnectFrom("127.0.0.1", video_port_);
    peers.extra = ConnectFrom("127.0.0.1", video_port_);
    peers.audio = ConnectFrom("127.0.0.1", audio_port_);
    return peers;
  });
  std::unique_ptr<QVLanStreamHub> hub = host->AwaitStreams(kHostWaitMs);
  Peers peers = peer.get();
  ASSERT_NE(hub, nullptr);
  ASSERT_NE(peers.control, nullptr);
  ASSERT_NE(peers.audio, nullptr);

  // The stranger took no type: the first stream of the peer is the control.
  ExpectLinked(hub.get(), kControl, peers.control.get(), "control");
  ExpectLinked(hub.get(), kAudio, peers.audio.get(), "audio");
  ASSERT_NE(peers.stranger, nullptr);
  EXPECT_TRUE(EndedByHost(peers.stranger.get()));
  // Refused once the servers closed, or closed by the host.
  if (peers.extra) {
    EXPECT_TRUE(EndedByHost(peers.extra.get()));
  }
}

TEST_F(LanStreamHubThreadsTest, ClientAndHostPairTheirStreams) {
  const unsigned mask =
      kControl | kVideo | kSub1 | kCmdRecv | kCmdSend | kDataRecv | kDataSend | kAudio;
  std::unique_ptr<QVLanHostChannels> host = NewHost(mask);
  ASSERT_TRUE(host->StartServers());

  std::future<std::pair<QVLanStreamHub*, unsigned>> client_side = std::async(
      std::launch::async, [&] {
        auto hub = std::make_unique<QVLanStreamHub>();
        unsigned opened = 0;
        QVLanStreamHub* result = QVLanChannelSetup::SetupChannels(
            std::move(hub), "127.0.0.1", video_port_ - 1, mask, &opened);
        return std::make_pair(result, opened);
      });
  std::unique_ptr<QVLanStreamHub> hosted = host->AwaitStreams(kHostWaitMs);
  const auto setup = client_side.get();
  std::unique_ptr<QVLanStreamHub> client(setup.first);
  ASSERT_NE(hosted, nullptr);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(setup.second, mask | kSub0);

  // (client type, host type): each receive stream meets a send stream.
  const std::pair<unsigned, unsigned> pairs[] = {
      {kControl, kControl}, {kSub0, kSub0},         {kSub1, kSub1},
      {kCmdRecv, kCmdSend}, {kCmdSend, kCmdRecv},   {kDataRecv, kDataSend},
      {kDataSend, kDataRecv}, {kAudio, kAudio}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(testing::Message() << "client " << pair.first << " host " << pair.second);
    ExpectLinked(hosted.get(), pair.second, client->GetStream(pair.first).get(),
                 "type " + std::to_string(pair.first));
  }
}

TEST_F(LanStreamHubThreadsTest, HostWithoutConnectionsFailsAndFreesItsPorts) {
  LogCapture log;
  EXPECT_EQ(QVLanChannelSetup::OpenHostChannels(std::make_unique<QVLanStreamHub>(),
                                                kControl | kAudio, video_port_, audio_port_,
                                                "127.0.0.1", 200),
            nullptr);
  EXPECT_TRUE(log.Contains("Error - Channel setup not completed!!!"));
  // The servers are gone: the ports can be listened on again.
  for (int port : {video_port_, audio_port_}) {
    std::unique_ptr<QVSocket> again(manager_.CreateSocket(SOCK_STREAM));
    again->SetOption(talk_base::Socket::OPT_REUSEADDR, 1);
    EXPECT_EQ(again->Bind(talk_base::SocketAddress(0u, port)), 0);
    EXPECT_EQ(again->Listen(1), 0);
  }
}

TEST_F(LanStreamHubThreadsTest, HostFailsAtOnceWhenItsPortIsTaken) {
  std::unique_ptr<QVSocket> taken(manager_.CreateSocket(SOCK_STREAM));
  ASSERT_EQ(taken->Bind(talk_base::SocketAddress(0u, audio_port_)), 0);
  ASSERT_EQ(taken->Listen(1), 0);
  LogCapture log;
  EXPECT_EQ(QVLanChannelSetup::OpenHostChannels(std::make_unique<QVLanStreamHub>(),
                                                kControl | kAudio, video_port_, audio_port_,
                                                "127.0.0.1", kHostWaitMs),
            nullptr);
  EXPECT_TRUE(log.Contains("Host server bind error:"));
}

// The host's wait has one deadline for all the streams: a peer that opens
// them one by one, each well within the wait of the one before, is given
// up once the deadline has passed.
TEST_F(LanStreamHubThreadsTest, HostWaitEndsAtOneDeadlineHoweverTheStreamsTrickleIn) {
  constexpr int kWaitMs = 1500;
  constexpr int kGapMs = 1000;
  LogCapture log;
  std::unique_ptr<QVLanHostChannels> host = NewHost(kControl | kVideo | kSub0 | kCmdRecv | kCmdSend);
  ASSERT_TRUE(host->StartServers());
  std::atomic<bool> given_up{false};
  std::future<std::vector<std::unique_ptr<QVLanStream>>> peer = std::async(std::launch::async, [&] {
    std::vector<std::unique_ptr<QVLanStream>> streams;
    for (int stream = 0; stream < 4 && !given_up; ++stream) {
      if (stream > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kGapMs));
      streams.push_back(ConnectFrom("127.0.0.1", video_port_));
    }
    return streams;
  });
  std::unique_ptr<QVLanStreamHub> hub = host->AwaitStreams(kWaitMs);
  given_up = true;
  peer.get();
  EXPECT_EQ(hub, nullptr) << "the wait went on while the streams came";
  EXPECT_TRUE(log.Contains("Error - Channel setup not completed!!!"));
}

// A cancel from another thread ends the host's wait at once (well before its
// 30 s), and one that came before the wait means no wait at all; either way
// the set-up fails and its servers close.
TEST_F(LanStreamHubThreadsTest, ACancelEndsTheHostWaitAndTheSetUpFails) {
  constexpr int kCancelAfterMs = 200;
  constexpr int kBoundMs = 15000;  // half the host's wait
  for (const bool cancel_first : {true, false}) {
    SCOPED_TRACE(cancel_first ? "cancelled before the wait" : "cancelled during the wait");
    QVConnectCancel cancel;
    if (cancel_first) cancel.Cancel();
    std::unique_ptr<QVLanHostChannels> host = NewHost(kControl | kAudio);
    ASSERT_TRUE(host->StartServers());
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kCancelAfterMs));
      cancel.Cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<QVLanStreamHub> hub = host->AwaitStreams(QVLanChannelSetup::kHostWaitMs, &cancel);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    canceller.join();
    EXPECT_EQ(hub, nullptr);
    EXPECT_LT(waited.count(), kBoundMs);
    for (int port : {video_port_, audio_port_}) {
      std::unique_ptr<QVSocket> again(manager_.CreateSocket(SOCK_STREAM));
      again->SetOption(talk_base::Socket::OPT_REUSEADDR, 1);
      EXPECT_EQ(again->Bind(talk_base::SocketAddress(0u, port)), 0) << "port " << port << " still taken";
    }
  }
}

// A stream fetched on one thread while another returns it to the hub stays
// whole for the fetcher: its reference is taken while the hub still holds
// the stream. (ASan and ThreadSanitizer watch the stream's memory.)
TEST_F(LanStreamHubThreadsTest, AStreamFetchedWhileAnotherThreadReturnsItStaysWhole) {
  std::unique_ptr<QVSocket> listener = MakeListener();
  QVLanStreamHub hub;
  for (int round = 0; round < 100; ++round) {
    int error = 0;
    QVStream* added = hub.RequestConnectedStream(kAudio, listener->GetLocalAddress(), &error);
    ASSERT_NE(added, nullptr);
    std::thread fetcher([&hub] {
      // Until the stream has left the hub; the last one fetched may be used
      // after it left.
      while (QVStreamRef stream = hub.GetStream(kAudio)) {
        stream->SetTimeout(1);
        EXPECT_NE(stream->GetState(), talk_base::SS_CLOSED);
      }
    });
    hub.ReturnConnectedStream(added);  // the hub's reference was the only other one
    fetcher.join();
    AcceptQueued(listener.get());  // keeps the peer's backlog short
  }
}

}  // namespace
