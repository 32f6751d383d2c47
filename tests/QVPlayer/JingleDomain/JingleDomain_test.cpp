// The internet domain without a server: its names, its refusals and the
// account check that ends a login before any connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "QVPlayer/JingleDomain/JingleDomainFactory.h"
#include "QVPlayer/JingleDomain/QVJingleDomain.h"
#include "QVPlayer/JingleDomain/QVJingleDomainConfiguration.h"
#include "QVPlayer/JingleDomain/QVStreamAdapter_QVStream.h"
#include "QVPlayer/BelongingsRecord.h"
#include "tests/QVPlayer/CountingStream.h"
#include "tests/QVPlayer/JingleDomain/JingleTestSupport.h"

namespace {

using Statuses = std::vector<int>;

void PostOption(const char* key, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(key, data);
}

// A listening socket on loopback that the domain is pointed at: whether
// anything connected to it tells whether a login reached the network.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    PostOption(QVJingleDomainConfiguration::kServerHostKey, QVObj("127.0.0.1"));
    PostOption(QVJingleDomainConfiguration::kServerPortKey, QVObj(int32_t{port_}));
  }
  ~Listener() {
    PostOption(QVJingleDomainConfiguration::kServerHostKey, QVObj(""));
    PostOption(QVJingleDomainConfiguration::kServerPortKey,
               QVObj(int32_t{QVJingleDomainConfiguration::kDefaultServerPort}));
    close(fd_);
  }
  bool SomebodyConnected() {
    pollfd pending{fd_, POLLIN, 0};
    return poll(&pending, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

int CountThreads() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

// Whether the process is back to `threads` within 10 s.
bool BackToThreads(int threads) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (CountThreads() != threads) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(JingleDomainTest, FactoryMakesTheDomainByItsNameOnly) {
  std::unique_ptr<QVLiveDomain> domain(
      static_cast<QVLiveDomain*>(FacilityRegistry::Instance()->Create("LiveDomain_Jingle")));
  ASSERT_NE(domain, nullptr);
  EXPECT_EQ(domain->Name(), "LiveDomain_Jingle");
  EXPECT_TRUE(domain->Init());
  JingleDomainFactory factory;  // a second one gets no name and makes nothing else
  EXPECT_EQ(factory.Create("LiveDomain_Lan"), nullptr);
}

TEST(JingleDomainTest, AccountsWithoutAUserAndADomainEndTheLoginBeforeAnyConnection) {
  Listener listener;
  const int threads = CountThreads();
  const std::vector<std::string> accounts = {"", "qv.test", "@qv.test", "alice@", "/peermedia"};
  for (const std::string& account : accounts) {
    qvtest::StatusRecorder recorder;  // outlives the domain, whose threads report to it
    QVJingleDomain domain;
    recorder.Watch(&domain);
    ASSERT_TRUE(domain.Login(account, "secret")) << "'" << account << "'";
    EXPECT_EQ(recorder.WaitFor(2), (Statuses{2, 4})) << "'" << account << "'";
    // Idle as soon as the 4 is out: a new login is accepted at once.
    EXPECT_TRUE(domain.Login(account, "secret")) << "'" << account << "'";
    EXPECT_EQ(recorder.WaitFor(4), (Statuses{2, 4, 2, 4})) << "'" << account << "'";
    // The login's thread has ended by itself, with the domain still there,
    // and Logout has nothing to do.
    EXPECT_TRUE(BackToThreads(threads)) << "'" << account << "'";
    EXPECT_TRUE(domain.Logout());
    EXPECT_EQ(recorder.Statuses().size(), 4u) << "'" << account << "'";
    EXPECT_FALSE(listener.SomebodyConnected()) << "'" << account << "'";
  }
}

TEST(JingleDomainTest, IdleDomainLogsOutAtOnceAndHandsOutNothing) {
  qvtest::StatusRecorder recorder;  // outlives the domain, whose threads report to it
  QVJingleDomain domain;
  recorder.Watch(&domain);
  EXPECT_TRUE(domain.Logout());
  EXPECT_TRUE(recorder.Statuses().empty());
  BelongingsRecord peer;
  peer.jid = "alice@qv.test/peermedia";
  EXPECT_EQ(domain.GetPeerAuthChannel(peer), nullptr);
  unsigned opened = 99;
  EXPECT_EQ(domain.SetupChannels(QVStreamType_Control, &opened), nullptr);
  EXPECT_EQ(opened, 0u);
  // No signalling thread: the request is refused at once rather than waited for.
  EXPECT_EQ(domain.OpenHostChannels(QVStreamType_Control, &opened), nullptr);
  EXPECT_EQ(domain.NewGroup("QV_LanDomain_Group_Unicast"), nullptr);
  EXPECT_EQ(domain.GetPeerReception(), nullptr);
  ASSERT_NE(domain.GetPeerTracer(), nullptr);
  EXPECT_EQ(domain.GetPeerTracer(), domain.GetPeerTracer());
  EXPECT_FALSE(domain.GetPeerTracer()->Init());
}

// A login in progress (here stuck in its connection) refuses a second one
// without a status; the destructor ends it.
TEST(JingleDomainTest, SecondLoginWhileOneRunsIsRefused) {
  Listener listener;
  qvtest::StatusRecorder recorder;
  auto domain = std::make_unique<QVJingleDomain>();
  recorder.Watch(domain.get());
  ASSERT_TRUE(domain->Login("alice@qv.test", "secret"));
  EXPECT_FALSE(domain->Login("alice@qv.test", "secret"));
  EXPECT_EQ(recorder.Statuses(), (Statuses{2}));
  domain.reset();
}

// The adapter keeps the session's stream alive while the player holds it.
TEST(StreamAdapterTest, WrappedStreamLivesAsLongAsTheAdapter) {
  std::atomic<int> destroyed{0};
  auto* control = new CountingStream(&destroyed);
  control->AddRef();  // the session's own reference
  auto* adapter = new QVStreamAdapter_QVStream(control);
  adapter->AddRef();
  control->Release();  // the session goes
  EXPECT_EQ(destroyed.load(), 0);
  adapter->SetTimeout(7);  // the adapter's own, not the wrapped stream's
  EXPECT_EQ(control->read_timeout(), 0);
  EXPECT_EQ(adapter->GetState(), talk_base::SS_OPEN);
  adapter->Release();
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
