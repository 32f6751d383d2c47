// Stopping the internet domain's host side while a peer is half-way through
// its request. Test host 1 runs a private XMPP server and the real player,
// logged in to the internet domain and serving a test feature in place of
// the desktop; a second client of the same account on test host 2
// (HostSessionClient) opens a call, sends half its authentication request
// over the call's control channel and the rest when the test says so.
//
// The domain stops its peer service on its signalling thread, some time
// after the player's stop or logout has begun; the test holds that thread
// busy for a moment, so that the rest of the request arrives in between.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/QVJingleDomain.h"
#include "QVPlayer/JingleDomain/QVJinglePeerService.h"
#include "QVPlayer/JingleDomain/session/SessionManager.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "common/FacilityType.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/QVPlayer/TestFeature.h"
#include "tests/QVPlayer/host/HostClientReport.h"
#include "tests/QVPlayer/host/SessionPeerSupport.h"
#include "tests/QVPlayer/host/stops/InternetStopsSupport.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/NetnsEnvironment.h"
#include "tests/support/ProsodyFixture.h"

namespace {

using internetstops::Account;
using internetstops::kAccountPassword;
using internetstops::kAccountUser;

const char kInternetHostUser[] = "desk-user";
const char kInternetHostPassword[] = "desk-secret";
const char kInternetDomainStatus[] = "QV_Notification_InternetStopsTest_Jingle_Status";
constexpr int kInternetDesktopCode = 1;
constexpr int kInternetDesktopOptions = 2;
constexpr int kAccepted = 0;
// Long enough for the rest of the request to cross from host 2 while the
// signalling thread has not yet come to the stop.
constexpr int kInternetBusyMs = 2000;
constexpr int kInternetWaitMs = 60000;
// A case that hangs fails here instead of holding up the suite.
constexpr int kInternetWatchdogSeconds = 150;

using hosttest::ReadFile;
using hosttest::Reported;

template <class Condition>
bool WaitUntil(Condition condition, int timeout_ms = kInternetWaitMs) {
  return sessionpeer::WaitUntil(condition, timeout_ms);
}

class InternetHostStopsTest : public ::testing::Test {
 protected:
  InternetHostStopsTest() : desktop_("QVTest_InternetStopsDesktop", FacilityType_DesktopFeature) {}

  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    watchdog_ = std::make_unique<qvtest::HangWatchdog>("an internet host stop case",
                                                       std::chrono::seconds(kInternetWatchdogSeconds));
    dir_ = landisc::MakeTempDir();
    const std::string host1 = qvtest::Peer(1).address;
    xmpp_ = std::make_unique<qvtest::ProsodyServer>(qvtest::kXmppTestDomain, "", "", "", host1);
    ASSERT_TRUE(xmpp_->Register(kAccountUser, kAccountPassword));
    settings_ = std::make_unique<internetstops::PlayerSettings>(host1, xmpp_->Port(), xmpp_->CaPath());
    PostOption(QVPlayerConfiguration::kDesktopUserName, QVObj(kInternetHostUser));
    PostOption(QVPlayerConfiguration::kDesktopPassword, QVObj(kInternetHostPassword));
    statuses_ = std::make_unique<RecordingReceiver>(std::vector<std::string>{kInternetDomainStatus});
    ASSERT_TRUE(execution_.Start());
    player_->Init(&execution_);
    domain_ = player_->GetDomain(QVJingleDomain::kFacilityName, kInternetDomainStatus);
    ASSERT_NE(nullptr, domain_);
    player_->LoginDomain(QVJingleDomain::kFacilityName, Account(), kAccountPassword, kInternetDomainStatus);
    ASSERT_TRUE(WaitForStatus(QVDomainStatus_LoggedIn)) << "the internet domain never logged in";
    player_->Start();
    ASSERT_TRUE(barrier_.PassThrough(&execution_));
    ASSERT_TRUE(player_->IsHostServiceRunning());
  }

  void TearDown() override {
    if (client_) client_->Stop();
    client_.reset();
    if (execution_.started()) {
      player_->Stop();
      barrier_.PassThrough(&execution_);
      execution_.Stop();
    }
    player_.reset();
    statuses_.reset();
    if (HasFailure() && xmpp_) std::fprintf(stderr, "--- XMPP server log ---\n%s\n", xmpp_->Log().c_str());
    xmpp_.reset();
    PostOption(QVPlayerConfiguration::kDesktopUserName, QVObj(""));
    PostOption(QVPlayerConfiguration::kDesktopPassword, QVObj(""));
    settings_.reset();
    watchdog_.reset();
  }

  bool WaitForStatus(int status) {
    return WaitUntil([&] {
      for (QVObjMap& post : statuses_->PostsNamed(kInternetDomainStatus)) {
        if (post["STATE"].GetType() == QVObj::TYPE_INT32 && post["STATE"].GetInt() == status) return true;
      }
      return false;
    });
  }

  // Kept alive by the domain while it is logged in.
  QVJinglePeerService* service() { return static_cast<QVJinglePeerService*>(domain_->GetPeerReception().get()); }

  // The other client of the account on host 2 sends half a request for the
  // test desktop, the rest when RestPath() appears.
  void StartHalfRequestClient() {
    const std::vector<std::string> argv = {
        HOST_SESSION_CLIENT, "--domain", "jingle", "--xmpp-server", qvtest::Peer(1).address, "--xmpp-port",
        std::to_string(xmpp_->Port()), "--ca-file", xmpp_->CaPath(), "--account", Account(),
        "--account-password", kAccountPassword, "--user", kInternetHostUser, "--password", kInternetHostPassword, "--feature",
        std::to_string(kInternetDesktopCode), "--options", std::to_string(kInternetDesktopOptions), "--half-request", "1",
        "--send-rest-when", RestPath()};
    client_output_ = dir_ + "/client.out";
    client_ = std::make_unique<qvtest::PeerProcess>(2, argv, client_output_);
  }

  std::string ClientOutput() const { return ReadFile(client_output_); }
  std::string RestPath() const { return dir_ + "/rest"; }

  bool WaitForClientReport(const std::string& key) {
    return WaitUntil([&] { return !Reported(ClientOutput(), key).empty() || !client_->Running(); }) &&
           !Reported(ClientOutput(), key).empty();
  }

  // The peer service's signalling thread is held busy from now on.
  void HoldTheSignallingThread() {
    QVJinglePeerService* peer_service = service();
    ASSERT_NE(nullptr, peer_service);
    ASSERT_NE(nullptr, peer_service->session_manager());
    peer_service->session_manager()->signaling_thread()->Post(&busy_, 1);
  }

  enum class Stop { kLogout, kStopService };

  // Half the request is in; the host side stops (the domain logs out, or
  // the host service stops), then the rest arrives before the domain's own
  // thread has stopped the peer service. The request must be refused: not
  // served, and not left waiting for the execution thread, which the
  // stopping thread below it would then join for good.
  void RequestCompletedAfterTheStop(Stop how) {
    StartHalfRequestClient();
    ASSERT_TRUE(WaitForClientReport("half_sent")) << ClientOutput();
    HoldTheSignallingThread();
    if (how == Stop::kLogout) {
      player_->LogoutDomain(QVJingleDomain::kFacilityName);
      ASSERT_TRUE(WaitForStatus(QVDomainStatus_LoggingOut)) << "the logout never began";
    } else {
      player_->StopService();
      ASSERT_TRUE(barrier_.PassThrough(&execution_)) << "the stop never returned";
    }
    std::ofstream(RestPath()).put('1');
    ASSERT_TRUE(WaitForClientReport("answer")) << ClientOutput();
    EXPECT_NE(std::to_string(kAccepted), Reported(ClientOutput(), "answer")) << ClientOutput();
    EXPECT_EQ(0, desktop_.log().inits.load()) << "the host served a peer after its stop";
    if (how == Stop::kLogout) {
      EXPECT_TRUE(WaitForStatus(QVDomainStatus_LoggedOut)) << "the logout never ended";
    }
    EXPECT_TRUE(barrier_.PassThrough(&execution_)) << "the execution thread is held up";
    EXPECT_TRUE(WaitUntil([&] { return player_->CountCheckedHostFeatures() == 0; }));
    EXPECT_EQ(nullptr, FacilityRegistry::Instance()->GetObject(FacilityType_DesktopFeature));
    EXPECT_EQ(0u, player_->CountHostFeatures());
  }

  TestFeatureFactory desktop_;
  internetstops::Busy busy_{kInternetBusyMs};
  std::unique_ptr<qvtest::HangWatchdog> watchdog_;
  std::unique_ptr<qvtest::ProsodyServer> xmpp_;
  std::unique_ptr<internetstops::PlayerSettings> settings_;
  std::unique_ptr<RecordingReceiver> statuses_;
  talk_base::Thread execution_;
  std::unique_ptr<QVPlayer> player_ = std::make_unique<QVPlayer>();
  QVLiveDomain* domain_ = nullptr;
  PostBarrier barrier_;
  std::string dir_;
  std::string client_output_;
  std::unique_ptr<qvtest::PeerProcess> client_;
};

TEST_F(InternetHostStopsTest, ALogoutRefusesARequestCompletedWhileItRuns) {
  RequestCompletedAfterTheStop(Stop::kLogout);
}

TEST_F(InternetHostStopsTest, AStopOfTheHostServiceRefusesARequestCompletedAfterIt) {
  RequestCompletedAfterTheStop(Stop::kStopService);
}

}  // namespace
