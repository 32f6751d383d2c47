// Login, status and logout of the internet domain against a private
// prosody of each test.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/FileStream.h"
#include "base/LogMessage.h"
#include "common/NotificationManager.h"
#include "QVPlayer/JingleDomain/QVJingleDomain.h"
#include "QVPlayer/JingleDomain/QVJingleDomainConfiguration.h"
#include "QVPlayer/JingleDomain/QVJinglePeerService.h"
#include "QVPlayer/QVStream.h"
#include "QVPlayer/QVStreamHub.h"
#include "QVPlayer/QVStreamRef.h"
#include "QVPlayer/QVStreamType.h"
#include "tests/QVPlayer/JingleDomain/JingleTestSupport.h"
#include "tests/support/ProsodyFixture.h"

namespace {

using Statuses = std::vector<int>;

void PostOption(const char* key, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(key, data);
}

// Points the domain's settings at a server on loopback; puts them back.
class ServerSettings {
 public:
  ServerSettings(int port, const std::string& caFile, int loginTimeoutSeconds = 30) {
    PostOption(QVJingleDomainConfiguration::kServerHostKey, QVObj("127.0.0.1"));
    PostOption(QVJingleDomainConfiguration::kServerPortKey, QVObj(int32_t{port}));
    PostOption(QVJingleDomainConfiguration::kCaFileKey, QVObj(caFile));
    PostOption(QVJingleDomainConfiguration::kLoginTimeoutKey, QVObj(int32_t{loginTimeoutSeconds}));
  }
  ~ServerSettings() {
    PostOption(QVJingleDomainConfiguration::kServerHostKey, QVObj(""));
    PostOption(QVJingleDomainConfiguration::kServerPortKey,
               QVObj(int32_t{QVJingleDomainConfiguration::kDefaultServerPort}));
    PostOption(QVJingleDomainConfiguration::kCaFileKey, QVObj(""));
    PostOption(QVJingleDomainConfiguration::kLoginTimeoutKey,
               QVObj(int32_t{QVJingleDomainConfiguration::kDefaultLoginTimeoutSeconds}));
  }
};

int CountEntries(const char* folder) {
  int count = 0;
  if (DIR* dir = opendir(folder)) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

class JingleDomainLoginTest : public qvtest::ProsodyFixture {
 protected:
  void SetUp() override {
    qvtest::ProsodyFixture::SetUp();
    ASSERT_TRUE(server().Register("alice", "alice-secret"));
    settings_ = std::make_unique<ServerSettings>(server().Port(), server().CaPath());
    domain_ = std::make_unique<QVJingleDomain>();
    ASSERT_TRUE(domain_->Init());
    recorder_.Watch(domain_.get());
  }
  void TearDown() override {
    domain_.reset();
    settings_.reset();
    qvtest::ProsodyFixture::TearDown();
  }

  std::string Alice() const { return "alice@" + std::string(qvtest::kXmppTestDomain); }

  std::unique_ptr<ServerSettings> settings_;
  qvtest::StatusRecorder recorder_;  // outlives the domain, whose threads report to it
  std::unique_ptr<QVJingleDomain> domain_;
};

TEST_F(JingleDomainLoginTest, LoginReportsLoggingInThenLoggedInAndLogoutLoggingOutThenLoggedOut) {
  // The resource of the account name is not used: the client binds "peermedia".
  ASSERT_TRUE(domain_->Login(Alice() + "/other", "alice-secret"));
  ASSERT_EQ(recorder_.WaitFor(2), (Statuses{2, 1}));
  EXPECT_EQ(domain_->GetStatus(), 1);
  EXPECT_EQ(domain_->IsLogined(), 1);
  EXPECT_FALSE(domain_->Login(Alice(), "alice-secret"));  // one login at a time, nothing emitted

  EXPECT_TRUE(domain_->Logout());
  EXPECT_EQ(recorder_.Statuses(), (Statuses{2, 1, 3, 0}));
  EXPECT_TRUE(domain_->Logout());  // idle: nothing more
  EXPECT_EQ(recorder_.Statuses(), (Statuses{2, 1, 3, 0}));
}

TEST_F(JingleDomainLoginTest, WrongPasswordReportsAnAuthenticationErrorThenLogsOut) {
  ASSERT_TRUE(domain_->Login(Alice(), "not-alices"));
  EXPECT_EQ(recorder_.WaitFor(4), (Statuses{2, 4, 3, 0}));
  // The domain is idle again: a later login is accepted.
  ASSERT_TRUE(domain_->Login(Alice(), "alice-secret"));
  EXPECT_EQ(recorder_.WaitFor(6), (Statuses{2, 4, 3, 0, 2, 1}));
}

// Whatever is logged, at the most detailed severity, on a login that
// succeeds and one that is refused, never holds a password.
TEST_F(JingleDomainLoginTest, PasswordsAreNeverLogged) {
  const std::string log_path = server().Folder() + "/domain.log";
  auto* file = new talk_base::FileStream;
  ASSERT_TRUE(file->Open(log_path, "wb"));
  file->DisableBuffering();
  talk_base::LogMessage::LogToStream(file, talk_base::LS_SENSITIVE);
  ASSERT_TRUE(domain_->Login(Alice(), "alice-secret"));
  ASSERT_EQ(recorder_.WaitFor(2), (Statuses{2, 1}));
  ASSERT_TRUE(domain_->Logout());
  ASSERT_TRUE(domain_->Login(Alice(), "wrong-secret"));
  ASSERT_EQ(recorder_.WaitFor(8), (Statuses{2, 1, 3, 0, 2, 4, 3, 0}));
  talk_base::LogMessage::LogToStream(nullptr, talk_base::NO_LOGGING);
  std::ifstream in(log_path);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("ERROR_XMPP_UNAUTHORIZED"), std::string::npos) << log;  // the log was written
  EXPECT_EQ(log.find("alice-secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong-secret"), std::string::npos) << log;
  // Nor PLAIN's base64 of "\0alice\0wrong-secret".
  EXPECT_EQ(log.find("AGFsaWNlAHdyb25nLXNlY3JldA"), std::string::npos) << log;
}

TEST_F(JingleDomainLoginTest, ServerThatDiesEndsTheLogin) {
  ASSERT_TRUE(domain_->Login(Alice(), "alice-secret"));
  ASSERT_EQ(recorder_.WaitFor(2), (Statuses{2, 1}));
  kill(server().pid(), SIGKILL);
  EXPECT_EQ(recorder_.WaitFor(4), (Statuses{2, 1, 3, 0}));
  EXPECT_EQ(domain_->GetStatus(), 0);
}

TEST_F(JingleDomainLoginTest, LoginsAndLogoutsLeaveNoThreadOrDescriptorBehind) {
  // One cycle first: what stays for the process's life (gloox's and
  // GnuTLS's set-up, the logging) is made before counting.
  ASSERT_TRUE(domain_->Login(Alice(), "alice-secret"));
  ASSERT_EQ(recorder_.WaitFor(2), (Statuses{2, 1}));
  ASSERT_TRUE(domain_->Logout());
  const int threads = CountEntries("/proc/self/task");
  const int descriptors = CountEntries("/proc/self/fd");
  for (int cycle = 0; cycle < 20; ++cycle) {
    const size_t before = recorder_.Statuses().size();
    ASSERT_TRUE(domain_->Login(Alice(), "alice-secret"));
    ASSERT_EQ(recorder_.WaitFor(before + 2).size(), before + 2) << "cycle " << cycle;
    ASSERT_EQ(recorder_.Statuses().back(), 1) << "cycle " << cycle;
    ASSERT_TRUE(domain_->Logout());
    ASSERT_EQ(recorder_.Statuses().back(), 0) << "cycle " << cycle;
  }
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
  EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors);
}

// A server that accepts and never answers: the stream never opens, and the
// login time-out (here 2 s) ends the login with status 5.
TEST_F(JingleDomainLoginTest, StuckServerEndsWithATimeOut) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ServerSettings stuck(ntohs(address.sin_port), server().CaPath(), 2);

  ASSERT_TRUE(domain_->Login(Alice(), "alice-secret"));
  EXPECT_EQ(recorder_.WaitFor(4), (Statuses{2, 5, 3, 0}));
  close(listener);
}

class JingleDomainCertificateTest : public ::testing::Test {};

// The server presents a certificate from the trusted CA, but for another
// name than the account's domain: refused, reported as an authentication
// error (4), and nothing is sent over it.
TEST_F(JingleDomainCertificateTest, CertificateForAnotherNameIsRefused) {
  qvtest::ProsodyServer server(qvtest::kXmppTestDomain, "elsewhere.test");
  ASSERT_TRUE(server.Register("alice", "alice-secret"));
  ServerSettings settings(server.Port(), server.CaPath());
  qvtest::StatusRecorder recorder;  // outlives the domain, whose threads report to it
  QVJingleDomain domain;
  recorder.Watch(&domain);
  ASSERT_TRUE(domain.Login("alice@" + std::string(qvtest::kXmppTestDomain), "alice-secret"));
  EXPECT_EQ(recorder.WaitFor(4), (Statuses{2, 4, 3, 0}));
  EXPECT_EQ(server.Log().find("Authenticated as alice"), std::string::npos) << server.Log();
}

// A CA the server's certificate does not lead to: refused the same way.
TEST_F(JingleDomainCertificateTest, CertificateFromAnotherCaIsRefused) {
  qvtest::ProsodyServer server;
  ASSERT_TRUE(server.Register("alice", "alice-secret"));
  ServerSettings settings(server.Port(), QVJingleDomainConfiguration::kSystemCaFile);
  qvtest::StatusRecorder recorder;  // outlives the domain, whose threads report to it
  QVJingleDomain domain;
  recorder.Watch(&domain);
  ASSERT_TRUE(domain.Login("alice@" + std::string(qvtest::kXmppTestDomain), "alice-secret"));
  EXPECT_EQ(recorder.WaitFor(4), (Statuses{2, 4, 3, 0}));
}

// Two domains of one account: once logged in each has its peer service,
// and the first reaches the second as the player does, the control stream
// first and then the hub of the call, whose control stream carries bytes.
// A logout answers what is still asked and leaves no service behind.
TEST_F(JingleDomainLoginTest, ADomainReachesAnotherClientOfItsAccount) {
#if defined(__SANITIZE_THREAD__)
  // Two domains in one process parse their streams on two threads, and the
  // sanitizer, blind inside the uninstrumented XMPP library, reports a race
  // between the two parsers. The application runs one internet domain; the
  // AddressSanitizer build runs this case.
  GTEST_SKIP() << "two XMPP clients on two threads of one process";
#endif
  EXPECT_EQ(domain_->GetPeerReception(), nullptr) << "no service before the login";
  qvtest::StatusRecorder other_recorder;
  auto other = std::make_unique<QVJingleDomain>();
  other_recorder.Watch(other.get());
  ASSERT_TRUE(domain_->Login(Alice(), "alice-secret"));
  ASSERT_TRUE(other->Login(Alice(), "alice-secret"));
  ASSERT_EQ(recorder_.WaitFor(2), (Statuses{2, 1}));
  ASSERT_EQ(other_recorder.WaitFor(2), (Statuses{2, 1}));
  ASSERT_NE(domain_->GetPeerReception(), nullptr);
  ASSERT_NE(other->GetPeerReception(), nullptr);

  // The other client's full JID, as its presence would give it (its
  // resource is the login's own); fixed once its service started.
  auto other_service = std::static_pointer_cast<QVJinglePeerService>(other->GetPeerReception());
  ASSERT_NE(other_service->session_client(), nullptr);
  BelongingsRecord peer;
  peer.jid = other_service->session_client()->local_jid();
  // Handed out as the caller's own, as a LAN domain's: held here.
  QVStreamRef auth(domain_->GetPeerAuthChannel(peer));
  ASSERT_TRUE(auth);
  unsigned opened = 99;
  QVStreamHub* hub = domain_->SetupChannels(QVStreamType_Control, &opened);
  ASSERT_NE(hub, nullptr);
  {
    QVStreamRef control = hub->GetStream(QVStreamType_Control);
    ASSERT_TRUE(control);
    const std::string hello = "over the hub";
    size_t written = 0;
    int error = 0;
    EXPECT_EQ(control->WriteAll(hello.data(), hello.size(), &written, &error), talk_base::SR_SUCCESS);
  }
  // A second call to the same peer while this one lives is refused.
  EXPECT_EQ(domain_->GetPeerAuthChannel(peer), nullptr);
  auth = QVStreamRef();
  domain_->ReleaseStreamHub(hub);

  EXPECT_TRUE(domain_->Logout());
  EXPECT_EQ(domain_->GetPeerReception(), nullptr);
  EXPECT_EQ(domain_->SetupChannels(QVStreamType_Control, &opened), nullptr);
  EXPECT_TRUE(other->Logout());
  other.reset();
}

}  // namespace
