// Every way a play over the internet domain ends leaves no call on either
// side: a play whose credentials the receiver refuses, one whose answer
// never comes, one whose feature fails to start, one whose receiver hangs
// up before the channels are set up, and one that plays and is stopped. A
// call left behind would make the next play to the same receiver fail at
// once (the domain serves one call at a time), so each case plays again
// and must play.
//
// Test host 1 runs a private XMPP server and the real player with a test
// feature in place of the desktop; another client of the same account on
// test host 2 (InternetReceiver) serves two requests with the system's
// broker and reports when each call is over on its side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/JingleDomain/QVJingleDomain.h"
#include "QVPlayer/JingleDomain/QVJinglePeerService.h"
#include "QVPlayer/QVBroker.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVPeerTracer.h"
#include "QVPlayer/QVPlayer.h"
#include "base/Thread.h"
#include "common/FacilityType.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/QVPlayer/TestFeature.h"
#include "tests/QVPlayer/host/HostClientReport.h"
#include "tests/QVPlayer/host/JingleCallCount.h"
#include "tests/QVPlayer/host/SessionPeerSupport.h"
#include "tests/QVPlayer/host/stops/InternetStopsSupport.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/NetnsEnvironment.h"
#include "tests/support/ProsodyFixture.h"

// A namespace of their own: the cases of this folder build as one unit.
namespace playends {

using hosttest::ReadFile;
using hosttest::Reported;

const char kDomainStatus[] = "QV_Notification_InternetPlayEndsTest_Jingle_Status";
const char kReceiverUser[] = "screen-user";
const char kReceiverPassword[] = "screen-secret";
constexpr int kDesktopCode = 1;
constexpr int kWaitMs = 60000;
// The other side's end of a call arrives within it.
constexpr int kCallEndWaitMs = 20000;
// The receiver reports the end of a call within its own bound (45 s).
constexpr int kReportWaitMs = 90000;
// Twice what the broker waits for an answer.
constexpr int kHeldAnswerMs = 2 * QVBroker::kReadTimeoutSeconds * 1000;
constexpr int kWatchdogSeconds = 240;

template <class Condition>
bool WaitUntil(Condition condition, int timeout_ms = kWaitMs) {
  return sessionpeer::WaitUntil(condition, timeout_ms);
}

// At the first channel set-up, which begins once the receiver's answer is
// in: tells the receiver to hang up (the file its --hang-up-when names)
// and holds the set-up until the call has ended on this side too, so that
// the set-up finds no call.
class HangUpAtSetUp : public sigslot::has_slots<> {
 public:
  HangUpAtSetUp(const std::string& path, sessionpeer::JingleCallCount* calls) : path_(path), calls_(calls) {}
  void OnQueryStreamFlags(unsigned*) {
    if (!armed_.exchange(false)) return;
    std::ofstream(path_).put('1');
    call_ended_ = calls_->NoneLeftWithin(kWaitMs);
  }
  bool call_ended() const { return call_ended_.load(); }

 private:
  const std::string path_;
  sessionpeer::JingleCallCount* const calls_;
  std::atomic<bool> armed_{true};
  std::atomic<bool> call_ended_{false};
};

class InternetPlayEndsTest : public ::testing::Test {
 protected:
  InternetPlayEndsTest() : desktop_("QVTest_InternetPlayEndsDesktop", FacilityType_DesktopFeature) {}

  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    watchdog_ = std::make_unique<qvtest::HangWatchdog>("an internet play end case",
                                                       std::chrono::seconds(kWatchdogSeconds));
    dir_ = landisc::MakeTempDir();
    const std::string host1 = qvtest::Peer(1).address;
    xmpp_ = std::make_unique<qvtest::ProsodyServer>(qvtest::kXmppTestDomain, "", "", "", host1);
    ASSERT_TRUE(xmpp_->Register(internetstops::kAccountUser, internetstops::kAccountPassword));
    settings_ = std::make_unique<internetstops::PlayerSettings>(host1, xmpp_->Port(), xmpp_->CaPath());
    ASSERT_TRUE(execution_.Start());
    player_->Init(&execution_);
    domain_ = player_->GetDomain(QVJingleDomain::kFacilityName, kDomainStatus);
    ASSERT_NE(nullptr, domain_);
    player_->LoginDomain(QVJingleDomain::kFacilityName, internetstops::Account(), internetstops::kAccountPassword,
                         kDomainStatus);
    ASSERT_TRUE(WaitUntil([&] { return domain_->GetStatus() == QVDomainStatus_LoggedIn; }))
        << "the internet domain never logged in";
    service_ = std::static_pointer_cast<QVJinglePeerService>(domain_->GetPeerReception());
    ASSERT_NE(nullptr, service_);
    calls_ = std::make_unique<sessionpeer::JingleCallCount>(service_.get());
  }

  void TearDown() override {
    if (receiver_) receiver_->Stop();
    receiver_.reset();
    if (execution_.started()) {
      if (player_->IsPlaying()) Stop();
      execution_.Stop();
    }
    calls_.reset();
    service_.reset();
    player_.reset();
    if (HasFailure()) {
      std::fprintf(stderr, "--- receiver ---\n%s\n", ReceiverOutput().c_str());
      if (xmpp_) std::fprintf(stderr, "--- XMPP server log ---\n%s\n", xmpp_->Log().c_str());
    }
    xmpp_.reset();
    settings_.reset();
    watchdog_.reset();
  }

  // The receiver on host 2, serving two requests with `more` options; once
  // it is ready, `peer` is its record, with the credentials it lets in.
  void StartReceiver(const std::vector<std::string>& more, BelongingsRecord* peer) {
    sessionpeer::PeerWaiter finder;
    domain_->GetPeerTracer()->SignalPeer.connect(&finder, &sessionpeer::PeerWaiter::OnPeer);
    std::vector<std::string> argv = {INTERNET_RECEIVER, "--xmpp-server", qvtest::Peer(1).address, "--xmpp-port",
                                     std::to_string(xmpp_->Port()), "--ca-file", xmpp_->CaPath(), "--account",
                                     internetstops::Account(), "--account-password", internetstops::kAccountPassword,
                                     "--wait-relay", "0", "--user", kReceiverUser, "--password", kReceiverPassword,
                                     "--requests", "2", "--pictures", "0", "--sound-frames", "0"};
    argv.insert(argv.end(), more.begin(), more.end());
    receiver_output_ = dir_ + "/receiver.out";
    receiver_ = std::make_unique<qvtest::PeerProcess>(2, argv, receiver_output_);
    ASSERT_TRUE(WaitForReceiverReport("ready"));
    ASSERT_TRUE(WaitUntil([&] { return finder.Take(peer); })) << "the receiver's presence never came";
    domain_->GetPeerTracer()->SignalPeer.disconnect(&finder);
    peer->m_WantedFeature = kDesktopCode;
    peer->m_UserName = kReceiverUser;
    peer->m_Password = kReceiverPassword;
    peer->DomainHandle = domain_;
  }

  std::string ReceiverOutput() const { return ReadFile(receiver_output_); }

  bool WaitForReceiverReport(const std::string& key) {
    return WaitUntil([&] { return !Reported(ReceiverOutput(), key).empty() || !receiver_->Running(); },
                     kReportWaitMs) &&
           !Reported(ReceiverOutput(), key).empty();
  }

  void Stop() {
    player_->StopMedia();
    EXPECT_TRUE(WaitUntil([&] { return !player_->IsPlaying(); })) << "the stop never ended the play";
  }

  // Nothing of the call of the receiver's request `request` is left, on
  // this side or on the receiver's.
  void ExpectNoCallLeft(int request, const std::string& outcome) {
    const std::string number = std::to_string(request);
    EXPECT_TRUE(calls_->NoneLeftWithin(kCallEndWaitMs)) << "a call is left on this side";
    ASSERT_TRUE(WaitForReceiverReport("calls_left" + number));
    const std::string report = ReceiverOutput();
    EXPECT_EQ(outcome, Reported(report, "request" + number));
    EXPECT_EQ("0", Reported(report, "calls_left" + number)) << "a call is left on the receiver's side";
  }

  // After the first play's end (the receiver's request 1, with `outcome`):
  // no call is left, and the next play to the same receiver plays and,
  // stopped, leaves no call either.
  void ExpectTheNextPlayToPlay(BelongingsRecord* peer, const std::string& outcome) {
    ASSERT_NO_FATAL_FAILURE(ExpectNoCallLeft(1, outcome));
    desktop_.log().init_ok = true;
    peer->m_Password = kReceiverPassword;
    ASSERT_EQ(QVPlayer::kPlayOk, player_->PlayMedia(peer)) << "the play after it did not play";
    Stop();
    ASSERT_NO_FATAL_FAILURE(ExpectNoCallLeft(2, "accepted"));
    EXPECT_EQ(desktop_.log().created.load(), desktop_.log().destroyed.load());
  }

  TestFeatureFactory desktop_;
  std::unique_ptr<qvtest::HangWatchdog> watchdog_;
  std::unique_ptr<qvtest::ProsodyServer> xmpp_;
  std::unique_ptr<internetstops::PlayerSettings> settings_;
  talk_base::Thread execution_;
  std::unique_ptr<QVPlayer> player_ = std::make_unique<QVPlayer>();
  QVLiveDomain* domain_ = nullptr;
  std::shared_ptr<QVJinglePeerService> service_;
  std::unique_ptr<sessionpeer::JingleCallCount> calls_;
  std::string dir_;
  std::string receiver_output_;
  std::unique_ptr<qvtest::PeerProcess> receiver_;
};

TEST_F(InternetPlayEndsTest, APlayWhoseCredentialsAreRefusedEndsItsCall) {
  BelongingsRecord peer;
  ASSERT_NO_FATAL_FAILURE(StartReceiver({}, &peer));
  peer.m_Password = "guess";
  EXPECT_EQ(QVPlayer::kPlayCredentialsRefused, player_->PlayMedia(&peer));
  ExpectTheNextPlayToPlay(&peer, "refused");
}

TEST_F(InternetPlayEndsTest, APlayWhoseAnswerNeverComesEndsItsCall) {
  BelongingsRecord peer;
  ASSERT_NO_FATAL_FAILURE(StartReceiver({"--hold-answer-ms", std::to_string(kHeldAnswerMs)}, &peer));
  EXPECT_EQ(QVPlayer::kPlayUnreachable, player_->PlayMedia(&peer));
  ExpectTheNextPlayToPlay(&peer, "held");
}

TEST_F(InternetPlayEndsTest, APlayWhoseFeatureFailsToStartEndsItsCall) {
  BelongingsRecord peer;
  ASSERT_NO_FATAL_FAILURE(StartReceiver({}, &peer));
  desktop_.log().init_ok = false;
  EXPECT_EQ(QVPlayer::kPlayFeatureFailed, player_->PlayMedia(&peer));
  ExpectTheNextPlayToPlay(&peer, "accepted");
}

TEST_F(InternetPlayEndsTest, APlayWhoseReceiverHangsUpBeforeTheChannelsFails) {
  BelongingsRecord peer;
  const std::string hang_up = dir_ + "/hang-up";
  ASSERT_NO_FATAL_FAILURE(StartReceiver({"--hang-up-when", hang_up}, &peer));
  HangUpAtSetUp hang_up_at_set_up(hang_up, calls_.get());
  player_->GetBroker()->SignalQueryStreamFlags.connect(&hang_up_at_set_up, &HangUpAtSetUp::OnQueryStreamFlags);
  EXPECT_EQ(QVPlayer::kPlayUnreachable, player_->PlayMedia(&peer));
  EXPECT_TRUE(hang_up_at_set_up.call_ended()) << "the receiver's hang-up never ended the call here";
  EXPECT_EQ("1", Reported(ReceiverOutput(), "hung_up"));
  ExpectTheNextPlayToPlay(&peer, "accepted");
}

TEST_F(InternetPlayEndsTest, AStoppedPlayEndsItsCall) {
  BelongingsRecord peer;
  ASSERT_NO_FATAL_FAILURE(StartReceiver({}, &peer));
  ASSERT_EQ(QVPlayer::kPlayOk, player_->PlayMedia(&peer));
  Stop();
  ExpectTheNextPlayToPlay(&peer, "accepted");
}

}  // namespace playends
