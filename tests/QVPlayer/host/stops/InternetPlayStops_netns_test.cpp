// Stops of the internet domain's own waits, on test host 1: a logout that
// comes while the login still waits for its server; and, against a private
// XMPP server, a play to another client of the account that has stopped
// answering, cut short by a stop, and a play that comes behind a logout.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/QVCommandHandler.h"
#include "QVPlayer/JingleDomain/QVJingleDomain.h"
#include "QVPlayer/JingleDomain/QVJingleDomainConfiguration.h"
#include "QVPlayer/JingleDomain/QVJinglePeerService.h"
#include "QVPlayer/JingleDomain/session/SessionManager.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVPlayer.h"
#include "base/Thread.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/QVPlayer/TestFeature.h"
#include "tests/common/QVSocket/LogCapture.h"
#include "common/FacilityType.h"
#include "tests/QVPlayer/host/HostClientReport.h"
#include "tests/QVPlayer/host/SessionPeerSupport.h"
#include "tests/QVPlayer/host/stops/InternetStopsSupport.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/LocalProcess.h"
#include "tests/support/NetnsEnvironment.h"
#include "tests/support/ProsodyFixture.h"

namespace {

const char kPlayDomainStatus[] = "QV_Notification_InternetPlayStopsTest_Jingle_Status";
// Far beyond what a logout may take, so a login that runs to its own end
// cannot pass for one that the logout ended.
constexpr int kPlayLoginTimeoutSeconds = 120;
constexpr int kLogoutBoundMs = 20000;
constexpr int kPlayWaitMs = 60000;
constexpr int kPlayWatchdogSeconds = 150;
constexpr int kPlayDesktopCode = 1;
// The readiness waits last 50 s each; a cut-short play ends well within.
constexpr int kCutShortBoundMs = 25000;
constexpr int kCancelAfterMs = 1000;
constexpr int kPlayBusyMs = 2000;
// The player's end cuts a command's wait for its peer at once, not when
// the call's 50 s readiness bound runs out.
constexpr double kCommandCutBoundSeconds = 0.5;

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

// The player with its internet domain made; statuses recorded. Each case
// points the domain at its server first.
class InternetStopTest : public ::testing::Test {
 protected:
  // Before the server is set up: a case that hangs fails at once.
  void Watch(const char* what) {
    watchdog_ = std::make_unique<qvtest::HangWatchdog>(what, std::chrono::seconds(kPlayWatchdogSeconds));
  }

  void StartPlayer(const std::string& host, int port, const std::string& ca_file, int login_timeout_seconds) {
    settings_ = std::make_unique<internetstops::PlayerSettings>(host, port, ca_file, login_timeout_seconds);
    statuses_ = std::make_unique<RecordingReceiver>(std::vector<std::string>{kPlayDomainStatus});
    ASSERT_TRUE(execution_.Start());
    player_->Init(&execution_);
    domain_ = player_->GetDomain(QVJingleDomain::kFacilityName, kPlayDomainStatus);
    ASSERT_NE(nullptr, domain_);
  }

  void TearDown() override {
    if (execution_.started()) execution_.Stop();
    player_.reset();
    statuses_.reset();
    settings_.reset();
    watchdog_.reset();
  }

  void Login() {
    player_->LoginDomain(QVJingleDomain::kFacilityName, internetstops::Account(), internetstops::kAccountPassword,
                         kPlayDomainStatus);
  }

  std::vector<int> Statuses() {
    std::vector<int> seen;
    for (QVObjMap& post : statuses_->PostsNamed(kPlayDomainStatus)) {
      if (post["STATE"].GetType() == QVObj::TYPE_INT32) seen.push_back(post["STATE"].GetInt());
    }
    return seen;
  }

  bool WaitForStatus(int status, int bound_ms = kPlayWaitMs) {
    return sessionpeer::WaitUntil(
        [&] {
          for (int seen : Statuses()) {
            if (seen == status) return true;
          }
          return false;
        },
        bound_ms);
  }

  std::unique_ptr<qvtest::HangWatchdog> watchdog_;
  std::unique_ptr<internetstops::PlayerSettings> settings_;
  std::unique_ptr<RecordingReceiver> statuses_;
  talk_base::Thread execution_;
  std::unique_ptr<QVPlayer> player_ = std::make_unique<QVPlayer>();
  QVLiveDomain* domain_ = nullptr;
};

class InternetLoginStopTest : public InternetStopTest {
 protected:
  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    Watch("an internet login stop case");
    ASSERT_NE(0, server_.port());
    StartPlayer("127.0.0.1", server_.port(), "", kPlayLoginTimeoutSeconds);
  }

  SilentServer server_;
};

// The user logs out while the login still waits for a server that never
// answers: the login ends then, not at its own time-out.
TEST_F(InternetLoginStopTest, ALogoutEndsALoginThatItsServerNeverAnswers) {
  Login();
  ASSERT_TRUE(WaitForStatus(QVDomainStatus_LoggingIn)) << "the login never began";
  player_->LogoutDomain(QVJingleDomain::kFacilityName);
  EXPECT_TRUE(WaitForStatus(QVDomainStatus_LoggedOut, kLogoutBoundMs)) << "the login ran on after the logout";
  const std::vector<int> seen = Statuses();
  EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), int(QVDomainStatus_LoggedIn)));
}

// The player logged in to a private XMPP server, with a test feature in
// place of the desktop.
class InternetPlayStopTest : public InternetStopTest {
 protected:
  InternetPlayStopTest() : desktop_("QVTest_InternetPlayStopsDesktop", FacilityType_DesktopFeature) {}

  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    Watch("an internet play stop case");
    xmpp_ = std::make_unique<qvtest::ProsodyServer>();
    ASSERT_TRUE(xmpp_->Register(internetstops::kAccountUser, internetstops::kAccountPassword));
    StartPlayer("127.0.0.1", xmpp_->Port(), xmpp_->CaPath(),
                QVJingleDomainConfiguration::kDefaultLoginTimeoutSeconds);
    Login();
    ASSERT_TRUE(WaitForStatus(QVDomainStatus_LoggedIn)) << "the internet domain never logged in";
  }

  void TearDown() override {
    if (quiet_peer_) {
      kill(quiet_peer_->pid(), SIGCONT);
      quiet_peer_.reset();
    }
    InternetStopTest::TearDown();
    if (HasFailure() && xmpp_) std::fprintf(stderr, "--- XMPP server log ---\n%s\n", xmpp_->Log().c_str());
    xmpp_.reset();
  }

  // Another client of the account, online and then frozen: the server
  // still takes it for there, but it answers nothing. Its full JID.
  std::string StartQuietPeer() {
    const std::string output = xmpp_->Folder() + "/quiet-peer.log";
    quiet_peer_ = std::make_unique<qvtest::LocalProcess>(
        std::vector<std::string>{"/usr/bin/python3", QV_SOURCE_DIR "/tests/support/xmpp_presence_client.py",
                                 "--jid", internetstops::Account() + "/peermedia-quiet", "--password",
                                 internetstops::kAccountPassword, "--port", std::to_string(xmpp_->Port()), "--ca",
                                 xmpp_->CaPath(), "--seconds", "120"},
        std::vector<std::string>{}, output);
    std::string jid;
    sessionpeer::WaitUntil(
        [&] {
          const std::string text = hosttest::ReadFile(output);
          const size_t online = text.find("online ");
          const size_t end = online == std::string::npos ? online : text.find('\n', online);
          if (end != std::string::npos) jid = text.substr(online + 7, end - online - 7);
          return !jid.empty();
        },
        kPlayWaitMs);
    if (!jid.empty()) kill(quiet_peer_->pid(), SIGSTOP);
    return jid;
  }

  BelongingsRecord DesktopPeer(const std::string& jid) {
    BelongingsRecord peer;
    peer.jid = jid;
    peer.m_WantedFeature = kPlayDesktopCode;
    peer.DomainHandle = domain_;
    return peer;
  }

  // A play to `peer` that a stop cuts short after a moment; its result and
  // how long it took.
  int PlayCutShort(BelongingsRecord* peer, int64_t* took_ms) {
    std::thread stop([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kCancelAfterMs));
      player_->CancelPlay();
    });
    const auto started = std::chrono::steady_clock::now();
    const int result = player_->PlayMedia(peer);
    *took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                   .count();
    stop.join();
    return result;
  }

  TestFeatureFactory desktop_;
  std::unique_ptr<qvtest::ProsodyServer> xmpp_;
  std::unique_ptr<qvtest::LocalProcess> quiet_peer_;
};

// A play to a client that has stopped answering waits for the call's
// control channel; a stop cuts that wait short, the play fails as when the
// peer does not answer, and the call goes with it: the next play opens a
// call of its own.
TEST_F(InternetPlayStopTest, AStopCutsShortAPlayWhosePeerStoppedAnswering) {
  const std::string quiet = StartQuietPeer();
  ASSERT_FALSE(quiet.empty()) << "the other client never came online";
  LogCapture log;
  for (int play = 0; play < 2; ++play) {
    SCOPED_TRACE(play == 0 ? "the first play" : "the play after it");
    BelongingsRecord peer = DesktopPeer(quiet);
    int64_t took_ms = 0;
    EXPECT_EQ(QVPlayer::kPlayUnreachable, PlayCutShort(&peer, &took_ms));
    EXPECT_LT(took_ms, kCutShortBoundMs) << "the play waited out its peer";
  }
  const std::string text = log.Text();
  int calls = 0;
  for (size_t at = text.find("Target MediaSession ID:0x"); at != std::string::npos;
       at = text.find("Target MediaSession ID:0x", at + 1)) {
    ++calls;
  }
  EXPECT_EQ(2, calls) << "the cut-short play left its call behind";
  EXPECT_EQ(0, desktop_.log().inits.load());
  EXPECT_EQ(desktop_.log().created.load(), desktop_.log().destroyed.load());
}

// The return of an authorised command, and when it came.
class ReturnRecorder : public QVCommandHandler {
 public:
  void OnCommand(const std::string&, QVObjMap& arguments, QVObjMap*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    error_code_ = arguments.count("ErrorCode") ? arguments["ErrorCode"].GetInt() : 0;
    came_at_ = std::chrono::steady_clock::now();
    came_ = true;
  }
  // False while no return came.
  bool Came(int* error_code, std::chrono::steady_clock::time_point* at) {
    std::lock_guard<std::mutex> lock(mutex_);
    *error_code = error_code_;
    *at = came_at_;
    return came_;
  }

 private:
  std::mutex mutex_;  // guards the three below
  bool came_ = false;
  int error_code_ = 0;
  std::chrono::steady_clock::time_point came_at_;
};

// An authorised command to a client that has stopped answering waits for
// its call's control channel; the player's end (the application's exit)
// cuts that wait short, and the command reports that it was not
// transferred.
TEST_F(InternetPlayStopTest, ThePlayersEndCutsShortACommandToAPeerThatStoppedAnswering) {
  const std::string quiet = StartQuietPeer();
  ASSERT_FALSE(quiet.empty()) << "the other client never came online";
  LogCapture log;
  ReturnRecorder recorder;
  BelongingsRecord peer = DesktopPeer(quiet);
  ASSERT_TRUE(player_->GetCommandManager()->IssueAuthorizedCommand(peer, "GetResolution", {}, &recorder));
  ASSERT_TRUE(sessionpeer::WaitUntil([&] { return log.Contains("Target MediaSession ID:0x"); }, kPlayWaitMs))
      << "the command opened no call";
  const auto ending = std::chrono::steady_clock::now();
  execution_.Stop();
  player_.reset();
  int error_code = -1;
  std::chrono::steady_clock::time_point came_at;
  ASSERT_TRUE(recorder.Came(&error_code, &came_at)) << "the command never returned";
  const double waited = std::chrono::duration<double>(came_at - ending).count();
  std::fprintf(stderr, "the command returned %.3f s after the player began to end\n", waited);
  EXPECT_EQ(CommandManager::kErrorNotTransferred, error_code);
  EXPECT_LT(waited, kCommandCutBoundSeconds) << "the command waited out its peer";
}

// A play whose request reaches the domain's signalling thread behind the
// logout that ends that thread: it is refused, and the peer service it
// holds, which outlives the thread, touches it no more.
TEST_F(InternetPlayStopTest, APlayBehindALogoutIsRefusedAndOutlivesTheSignallingThread) {
  internetstops::Busy busy(kPlayBusyMs);
  {
    std::shared_ptr<QVPeerReception> reception = domain_->GetPeerReception();
    auto* service = static_cast<QVJinglePeerService*>(reception.get());
    ASSERT_NE(nullptr, service);
    ASSERT_NE(nullptr, service->session_manager());
    service->session_manager()->signaling_thread()->Post(&busy, 1);
  }
  player_->LogoutDomain(QVJingleDomain::kFacilityName);
  ASSERT_TRUE(WaitForStatus(QVDomainStatus_LoggingOut)) << "the logout never began";
  // The logout's own request is queued by now, behind the busy turn.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  BelongingsRecord peer = DesktopPeer(internetstops::Account() + "/peermedia-anyone");
  EXPECT_EQ(QVPlayer::kPlayUnreachable, player_->PlayMedia(&peer));
  EXPECT_TRUE(WaitForStatus(QVDomainStatus_LoggedOut)) << "the logout never ended";
}

}  // namespace
