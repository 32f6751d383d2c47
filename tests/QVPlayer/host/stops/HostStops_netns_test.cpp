// Stopping the host service while peers are half-way through a request, and
// connections that say nothing. The real player and LAN domain serve on
// test host 1 with test features in place of the desktop; raw connections
// come from the test itself, and a requesting player on host 2
// (HostSessionClient) shows that the host still serves afterwards.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/Broker_MSG_Auth.h"
#include "QVPlayer/LanDomain/QVLanPeerReception.h"
#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "QVPlayer/XMLAuthMsgTranslator.h"
#include "base/LogMessage.h"
#include "base/MessageDigest.h"
#include "base/MessageHandler.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "common/FacilityType.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/QVPlayer/TestFeature.h"
#include "tests/support/HangWatchdog.h"
#include "tests/QVPlayer/host/HostClientReport.h"
#include "tests/support/NetnsEnvironment.h"

namespace {

using Header = Broker_MSG_Auth::HeaderType;

const char kLanUser[] = "alice";
const char kLanPassword[] = "secret";
const char kHostUser[] = "desk-user";
const char kHostPassword[] = "desk-secret";
const char kDomainStatus[] = "QV_Notification_HostStopsTest_Lan_Status";
constexpr int kLoggedIn = 1;
constexpr int kReceptionPort = 6618;
constexpr int kDesktopCode = 1;
constexpr int kDesktopOptions = 2;
// The old host took 15 s per silent connection and could hang for good;
// these bounds leave a loaded machine plenty of room and still tell.
constexpr int kStopBoundMs = 3000;
constexpr int kDelayBoundMs = QVLanPeerReception::kFirstByteSeconds * 1000 + 4000;
constexpr int kAnswerWaitMs = 10000;
constexpr int kClientWaitMs = 60000;
// A case that hangs fails here instead of holding up the suite.
constexpr int kWatchdogSeconds = 150;

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
      .count();
}

using hosttest::ReadFile;
using hosttest::Reported;

// Holds the execution thread inside one message until released (bounded),
// so the test decides what is queued behind it.
class ThreadHold : public talk_base::MessageHandler {
 public:
  ~ThreadHold() override { Release(); }
  bool Hold(talk_base::Thread* thread) {
    thread->Post(this, 1);
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return holding_; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  void OnMessage(talk_base::Message*) override {
    std::unique_lock<std::mutex> lock(mutex_);
    holding_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
  }

 private:
  std::mutex mutex_;  // guards the two flags
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
};

sockaddr_in Address(const std::string& ip, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  return address;
}

// A raw connection to the host's reception, as any LAN host can open one.
class RawPeer {
 public:
  explicit RawPeer(const std::string& ip) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    const sockaddr_in address = Address(ip, kReceptionPort);
    connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawPeer() { close(fd_); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const { return connected_; }
  bool Send(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    return send(fd_, bytes.data() + from, to - from, MSG_NOSIGNAL) == static_cast<ssize_t>(to - from);
  }

  // What the host did with the connection within the bound.
  enum Outcome { kNothing, kClosedWithoutAnswer, kAnswered };
  Outcome Await(uint8_t* accept) {
    uint8_t header_bytes[Header::kSize];
    const size_t got = ReadUpTo(header_bytes, sizeof header_bytes);
    // An answer cut short by a close (the stop closed the stream while the
    // answer was being written) is a close without an answer.
    const auto unanswered = [this] { return closed_ ? kClosedWithoutAnswer : kNothing; };
    if (got != sizeof header_bytes) return unanswered();
    Header header;
    if (!Header::FromBytes(header_bytes, got, &header)) return kNothing;
    std::vector<uint8_t> payload(header.length);
    if (ReadUpTo(payload.data(), payload.size()) != payload.size()) return unanswered();
    Broker_MSG_Auth answer;
    XMLAuthMsgTranslator translator;
    if (!translator.Parse(AuthMsgTranslator::kResponse, &answer, payload.data(), payload.size())) return kNothing;
    *accept = answer.Payload.AuthResponse.Accept;
    return kAnswered;
  }

 private:
  size_t ReadUpTo(uint8_t* buffer, size_t length) {
    size_t got = 0;
    const auto start = std::chrono::steady_clock::now();
    while (got < length && ElapsedMs(start) < kAnswerWaitMs) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, landisc::kPollStepMs) <= 0) continue;
      const ssize_t n = recv(fd_, buffer + got, length - got, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got += static_cast<size_t>(n);
    }
    return got;
  }

  const int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

// A whole, valid request for the test desktop, as the 6-byte header and the
// XML form a requesting player sends.
std::vector<uint8_t> DesktopRequestBytes() {
  Broker_MSG_Auth message;
  message.Header.type = Header::kTypeAuthRequest;
  auto& request = message.Payload.AuthRequest;
  Broker_MSG_Auth::SetText(request.UserName, kHostUser);
  Broker_MSG_Auth::SetText(request.Password, talk_base::MessageDigest::Md5Hex(kHostPassword));
  request.RequestFeature = kDesktopCode;
  request.Options = kDesktopOptions;
  XMLAuthMsgTranslator translator;
  std::vector<uint8_t> payload;
  if (translator.Serialize(AuthMsgTranslator::kRequest, message, &payload, nullptr) < 0) return {};
  Header header;
  header.type = Header::kTypeAuthRequest;
  header.format = Header::kFormatXml;
  header.length = static_cast<uint16_t>(payload.size());
  const auto header_bytes = header.ToBytes();
  std::vector<uint8_t> bytes(header_bytes.begin(), header_bytes.end());
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

class HostStopsTest : public ::testing::Test {
 protected:
  HostStopsTest() : desktop_("QVTest_StopsDesktop", FacilityType_DesktopFeature) {}

  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    watchdog_ = std::make_unique<qvtest::HangWatchdog>("a host stop case",
                                                       std::chrono::seconds(kWatchdogSeconds));
    dir_ = landisc::MakeTempDir();
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
    PostOption(QVPlayerConfiguration::kDesktopUserName, QVObj(kHostUser));
    PostOption(QVPlayerConfiguration::kDesktopPassword, QVObj(kHostPassword));
    ASSERT_TRUE(execution_.Start());
    player_->Init(&execution_);
    statuses_ = std::make_unique<RecordingReceiver>(std::vector<std::string>{kDomainStatus});
    ASSERT_NE(nullptr, player_->GetDomain("LiveDomain_Lan", kDomainStatus));
    player_->LoginDomain("LiveDomain_Lan", kLanUser, kLanPassword, kDomainStatus);
    ASSERT_TRUE(WaitForLogin()) << "the LAN domain never reported a login";
    StartHostService();
  }

  void TearDown() override {
    if (execution_.started()) {
      player_->Stop();
      barrier_.PassThrough(&execution_);
      execution_.Stop();
    }
    player_.reset();
    statuses_.reset();
    PostOption(QVPlayerConfiguration::kDesktopUserName, QVObj(""));
    PostOption(QVPlayerConfiguration::kDesktopPassword, QVObj(""));
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
    talk_base::LogMessage::LogThreads(false);
    watchdog_.reset();
  }

  bool WaitForLogin() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(landisc::kEventWaitMs);
    while (std::chrono::steady_clock::now() < end) {
      for (QVObjMap& post : statuses_->PostsNamed(kDomainStatus)) {
        if (post["STATE"].GetType() == QVObj::TYPE_INT32 && post["STATE"].GetInt() == kLoggedIn) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(landisc::kPollStepMs));
    }
    return false;
  }

  void StartHostService() {
    player_->Start();
    ASSERT_TRUE(barrier_.PassThrough(&execution_));
    ASSERT_TRUE(player_->IsHostServiceRunning());
  }

  // The stop is posted; the execution thread must come back from it.
  void ExpectStopReturns(std::chrono::steady_clock::time_point since) {
    ASSERT_TRUE(barrier_.PassThrough(&execution_)) << "the stop never returned";
    EXPECT_LT(ElapsedMs(since), kStopBoundMs);
  }

  // The refused request left nothing behind: its kind is free. The reader
  // that was refused lets its feature go on its own thread, just after the
  // refusal reached it.
  void ExpectNothingRegistered() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(landisc::kEventWaitMs);
    auto left = [this] {
      return FacilityRegistry::Instance()->GetObject(FacilityType_DesktopFeature) != nullptr ||
             player_->CountCheckedHostFeatures() != 0 || player_->CountHostFeatures() != 0;
    };
    while (left() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(landisc::kPollStepMs));
    }
    EXPECT_EQ(nullptr, FacilityRegistry::Instance()->GetObject(FacilityType_DesktopFeature));
    EXPECT_EQ(0u, player_->CountCheckedHostFeatures());
    EXPECT_EQ(0u, player_->CountHostFeatures());
  }

  static void ExpectNotAccepted(RawPeer* peer) {
    uint8_t accept = 0;
    const RawPeer::Outcome outcome = peer->Await(&accept);
    ASSERT_NE(RawPeer::kNothing, outcome) << "the connection was neither answered nor closed";
    if (outcome == RawPeer::kAnswered) {
      EXPECT_NE(Broker_MSG_Auth::PayloadType::kAccepted, accept);
    }
  }

  // The stream types the host's test desktop opens for the options asked,
  // so the requesting player connects the same ones.
  static unsigned DesktopStreamMask() {
    TestFeatureLog log;
    TestFeature probe(&log);
    probe.SetOptions(kDesktopOptions & probe.GetSupportedOptions());
    unsigned mask = 0;
    probe.QueryStreamFlags(&mask);
    return mask;
  }

  // A requesting player on host 2 asks for the desktop; its report.
  std::string RequestDesktopFromHost2(const std::string& name) {
    const std::string output = dir_ + "/" + name + ".out";
    qvtest::PeerProcess client(
        2,
        {HOST_SESSION_CLIENT, "--host", self_, "--user", kHostUser, "--password", kHostPassword, "--feature",
         std::to_string(kDesktopCode), "--options", std::to_string(kDesktopOptions), "--mask",
         std::to_string(DesktopStreamMask()), "--pictures", "0"},
        output);
    EXPECT_NE(-1, client.WaitForExit(kClientWaitMs)) << "the client did not end:\n" << ReadFile(output);
    return ReadFile(output);
  }

  // After a stop the host service starts again and serves a whole session.
  void ExpectHostServesAgain() {
    StartHostService();
    const std::string report = RequestDesktopFromHost2("after-stop");
    EXPECT_EQ("0", Reported(report, "auth")) << report;
    EXPECT_EQ("1", Reported(report, "channels")) << report;
  }

  void HalfSentRequestThenStop(bool via_stop_message) {
    const std::vector<uint8_t> request = DesktopRequestBytes();
    ASSERT_FALSE(request.empty());
    const size_t half = Header::kSize + (request.size() - Header::kSize) / 2;
    RawPeer peer(self_);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.Send(request, 0, half));
    // Give the host the first half; nothing below depends on it being read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto stop_started = std::chrono::steady_clock::now();
    if (via_stop_message) {
      player_->Stop();
    } else {
      player_->StopService();
    }
    peer.Send(request, half, request.size());
    ExpectStopReturns(stop_started);
    ExpectNotAccepted(&peer);
    ExpectNothingRegistered();
    ExpectHostServesAgain();
  }

  // A peer authenticates and is accepted, then opens none of its streams:
  // the execution thread waits for them (up to 30 s) when the stop comes.
  void StopWhileTheHostWaitsForTheStreams(bool via_stop_message) {
    const std::vector<uint8_t> request = DesktopRequestBytes();
    ASSERT_FALSE(request.empty());
    RawPeer peer(self_);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.Send(request, 0, request.size()));
    uint8_t accept = 0xFF;
    ASSERT_EQ(RawPeer::kAnswered, peer.Await(&accept));
    ASSERT_EQ(Broker_MSG_Auth::PayloadType::kAccepted, accept);
    const auto stop_started = std::chrono::steady_clock::now();
    if (via_stop_message) {
      player_->Stop();
    } else {
      player_->StopService();
    }
    ExpectStopReturns(stop_started);
    ExpectNothingRegistered();
    ExpectHostServesAgain();
  }

  const std::string self_ = qvtest::Peer(1).address;
  TestFeatureFactory desktop_;
  std::unique_ptr<qvtest::HangWatchdog> watchdog_;
  std::string dir_;
  talk_base::Thread execution_;
  std::unique_ptr<QVPlayer> player_ = std::make_unique<QVPlayer>();
  std::unique_ptr<RecordingReceiver> statuses_;
  PostBarrier barrier_;
};

// The stop is queued while a peer's checked request is about to wait for
// the execution thread: the stop must refuse it, not join a thread that
// waits for the stop's own thread.
TEST_F(HostStopsTest, StopRefusesARequestWaitingForTheExecutionThread) {
  const std::vector<uint8_t> request = DesktopRequestBytes();
  ASSERT_FALSE(request.empty());
  ThreadHold hold;
  ASSERT_TRUE(hold.Hold(&execution_));
  player_->StopService();
  RawPeer peer(self_);
  ASSERT_TRUE(peer.connected());
  ASSERT_TRUE(peer.Send(request, 0, request.size()));
  // Checked and registered: the reader is posting, or waiting on, its request.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(landisc::kEventWaitMs);
  while (player_->CountCheckedHostFeatures() == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(1u, player_->CountCheckedHostFeatures());

  const auto stop_started = std::chrono::steady_clock::now();
  hold.Release();
  ExpectStopReturns(stop_started);
  ExpectNotAccepted(&peer);
  ExpectNothingRegistered();
  ExpectHostServesAgain();
}

// A peer sends part of a valid request, the host service stops (message 8,
// or message 5 while the host service runs), and the rest follows while the
// stop runs.
TEST_F(HostStopsTest, StopServiceDuringAHalfSentRequestReturnsAtOnce) { HalfSentRequestThenStop(false); }

TEST_F(HostStopsTest, StopDuringAHalfSentRequestReturnsAtOnce) { HalfSentRequestThenStop(true); }

// The answer went out and the host waits for the accepted peer's streams,
// which never come: a stop (message 8, or 5 while the host service runs)
// cuts that wait short rather than queueing behind it.
TEST_F(HostStopsTest, StopServiceCutsShortTheWaitForAnAcceptedPeersStreams) {
  StopWhileTheHostWaitsForTheStreams(false);
}

TEST_F(HostStopsTest, StopCutsShortTheWaitForAnAcceptedPeersStreams) { StopWhileTheHostWaitsForTheStreams(true); }

// Connections that never say a word are served beside the others and let
// go after the first-byte deadline.
TEST_F(HostStopsTest, IdleConnectionsDoNotDelayAValidRequest) {
  RawPeer idle1(self_);
  RawPeer idle2(self_);
  ASSERT_TRUE(idle1.connected());
  ASSERT_TRUE(idle2.connected());
  const auto asked = std::chrono::steady_clock::now();
  const std::string report = RequestDesktopFromHost2("beside-idle");
  const int64_t took = ElapsedMs(asked);
  EXPECT_EQ("0", Reported(report, "auth")) << report;
  EXPECT_EQ("1", Reported(report, "channels")) << report;
  EXPECT_LT(took, kDelayBoundMs) << "the request waited behind the idle connections";
  uint8_t accept = 0;
  EXPECT_EQ(RawPeer::kClosedWithoutAnswer, idle1.Await(&accept));
  EXPECT_EQ(RawPeer::kClosedWithoutAnswer, idle2.Await(&accept));
}

// A stop with connections in flight, silent ones and ones that sent a
// first byte and no more, closes them all and returns: it waits neither for
// the first-byte deadline nor for the request budget.
TEST_F(HostStopsTest, StopWithConnectionsInFlightReturnsAtOnce) {
  const std::vector<uint8_t> request = DesktopRequestBytes();
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 4; ++i) {
    peers.push_back(std::make_unique<RawPeer>(self_));
    ASSERT_TRUE(peers.back()->connected());
    if (i % 2 == 1) {
      ASSERT_TRUE(peers.back()->Send(request, 0, 1));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto stop_started = std::chrono::steady_clock::now();
  player_->StopService();
  ExpectStopReturns(stop_started);
  uint8_t accept = 0;
  for (auto& peer : peers) EXPECT_EQ(RawPeer::kClosedWithoutAnswer, peer->Await(&accept));
}

}  // namespace
