// Stops of the internet domain's own waits, on test host 1: a logout that
// comes while the login still waits for its server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/QVJingleDomain.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVPlayer.h"
#include "base/Thread.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/QVPlayer/host/SessionPeerSupport.h"
#include "tests/QVPlayer/host/stops/InternetStopsSupport.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/NetnsEnvironment.h"

namespace {

const char kDomainStatus[] = "QV_Notification_InternetPlayStopsTest_Jingle_Status";
// Far beyond what a logout may take, so a login that runs to its own end
// cannot pass for one that the logout ended.
constexpr int kLoginTimeoutSeconds = 120;
constexpr int kLogoutBoundMs = 20000;
constexpr int kWaitMs = 60000;
constexpr int kWatchdogSeconds = 150;

// A TCP server that takes connections (the kernel completes them) and never
// says a word, as an XMPP server that has stopped answering.
class SilentServer {
 public:
  SilentServer() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentServer() { close(fd_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }

 private:
  const int fd_;
  int port_ = 0;
};

class InternetLoginStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    watchdog_ = std::make_unique<qvtest::HangWatchdog>("an internet login stop case",
                                                       std::chrono::seconds(kWatchdogSeconds));
    ASSERT_NE(0, server_.port());
    settings_ = std::make_unique<internetstops::PlayerSettings>("127.0.0.1", server_.port(), "",
                                                                kLoginTimeoutSeconds);
    statuses_ = std::make_unique<RecordingReceiver>(std::vector<std::string>{kDomainStatus});
    ASSERT_TRUE(execution_.Start());
    player_->Init(&execution_);
    ASSERT_NE(nullptr, player_->GetDomain(QVJingleDomain::kFacilityName, kDomainStatus));
  }

  void TearDown() override {
    if (execution_.started()) execution_.Stop();
    player_.reset();
    statuses_.reset();
    settings_.reset();
    watchdog_.reset();
  }

  std::vector<int> Statuses() {
    std::vector<int> seen;
    for (QVObjMap& post : statuses_->PostsNamed(kDomainStatus)) {
      if (post["STATE"].GetType() == QVObj::TYPE_INT32) seen.push_back(post["STATE"].GetInt());
    }
    return seen;
  }

  bool WaitForStatus(int status, int bound_ms = kWaitMs) {
    return sessionpeer::WaitUntil(
        [&] {
          for (int seen : Statuses()) {
            if (seen == status) return true;
          }
          return false;
        },
        bound_ms);
  }

  SilentServer server_;
  std::unique_ptr<qvtest::HangWatchdog> watchdog_;
  std::unique_ptr<internetstops::PlayerSettings> settings_;
  std::unique_ptr<RecordingReceiver> statuses_;
  talk_base::Thread execution_;
  std::unique_ptr<QVPlayer> player_ = std::make_unique<QVPlayer>();
};

// The user logs out while the login still waits for a server that never
// answers: the login ends then, not at its own time-out.
TEST_F(InternetLoginStopTest, ALogoutEndsALoginThatItsServerNeverAnswers) {
  player_->LoginDomain(QVJingleDomain::kFacilityName, internetstops::Account(), internetstops::kAccountPassword,
                       kDomainStatus);
  ASSERT_TRUE(WaitForStatus(QVDomainStatus_LoggingIn)) << "the login never began";
  player_->LogoutDomain(QVJingleDomain::kFacilityName);
  EXPECT_TRUE(WaitForStatus(QVDomainStatus_LoggedOut, kLogoutBoundMs)) << "the login ran on after the logout";
  const std::vector<int> seen = Statuses();
  EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), int(QVDomainStatus_LoggedIn)));
}

}  // namespace
