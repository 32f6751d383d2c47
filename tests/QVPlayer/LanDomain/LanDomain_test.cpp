// The LAN domain without any network beyond loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/sigslot.h"
#include "base/xml/XmlElement.h"
#include "base/xml/XmlPrinter.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/LanDomain/LanDomainFactory.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/LanDomain/QVLanDomainConfiguration.h"
#include "QVPlayer/LanDomain/QVLanStreamHub.h"
#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/QVPeerReception.h"
#include "QVPlayer/QVPeerTracer.h"
#include "QVPlayer/QVStream.h"
#include "QVPlayer/QVStreamType.h"

namespace {

// The caller owns the result. The cast is unchecked at run time, so pass only names registered for
// live domains; a null from the registry stays null and gives an empty pointer, which the factory
// test relies on for unknown names.
std::unique_ptr<QVLiveDomain> CreateByName(const std::string& name) {
  return std::unique_ptr<QVLiveDomain>(
      static_cast<QVLiveDomain*>(FacilityRegistry::Instance()->Create(name)));
}

// The three vectors grow together, so index i in each describes the same signal. They have no
// lock: a status raised on another thread would race with the test's reads. As a has_slots object,
// the recorder disconnects itself when destroyed.
class StatusRecorder : public sigslot::has_slots<> {
 public:
  void OnStatus(QVLiveDomain* domain, int status) {
    statuses.push_back(status);
    threads.push_back(std::this_thread::get_id());
    domains.push_back(domain);
  }
  std::vector<int> statuses;
  std::vector<std::thread::id> threads;
  std::vector<QVLiveDomain*> domains;
};

// The tests read a domain's port right after this call, so they count on the option having changed
// by the time it returns.
void PostPort(const char* key, int port) {
  QVObjMap data;
  data["VALUE"] = QVObj(int32_t{port});
  NotificationManager::Instance()->PostNotification(key, data);
}

// Restores a port option a test changed.
class PortOptionGuard {
 public:
  // The guard does not read the current value, so the caller must pass the one to put back. Only
  // the key's pointer is kept, and the text must outlive the guard.
  PortOptionGuard(const char* key, int restore) : key_(key), restore_(restore) {}
  ~PortOptionGuard() { PostPort(key_, restore_); }

 private:
  const char* key_;
  int restore_;
};

TEST(LanDomain, FactoryMakesTheLanDomainByItsNameOnly) {
  auto domain = CreateByName("LiveDomain_Lan");
  ASSERT_NE(domain, nullptr);
  // CreateByName casts without checking, so the dynamic_cast is what proves the concrete type.
  EXPECT_NE(dynamic_cast<QVLanDomain*>(domain.get()), nullptr);
  EXPECT_EQ(domain->Name(), "LiveDomain_Lan");
  LanDomainFactory factory_of_another_program;  // the name is taken: no change
  EXPECT_EQ(factory_of_another_program.Create("LiveDomain_Jingle"), nullptr);
  // The registry has to match the whole name: a known name with one more character finds nothing.
  EXPECT_EQ(CreateByName("LiveDomain_Lan2"), nullptr);
}

TEST(LanDomain, LoginReportsLoggingInThenLoggedInOnTheCallingThread) {
  QVLanDomain domain;
  ASSERT_TRUE(domain.Init());
  StatusRecorder recorder;
  // Connected before Login, because the statuses are raised while Login runs and would otherwise
  // be missed.
  domain.SignalStatus.connect(&recorder, &StatusRecorder::OnStatus);

  EXPECT_TRUE(domain.Login("alice", "secret"));
  EXPECT_EQ(recorder.statuses, (std::vector<int>{2, 1}));
  EXPECT_EQ(recorder.threads,
            (std::vector<std::thread::id>{std::this_thread::get_id(), std::this_thread::get_id()}));
  EXPECT_EQ(recorder.domains, (std::vector<QVLiveDomain*>{&domain, &domain}));
  EXPECT_EQ(domain.IsLogined(), 1);
  EXPECT_EQ(domain.GetAccount().user_name, "alice");
  EXPECT_EQ(domain.GetAccount().password, "secret");

  EXPECT_TRUE(domain.Logout());
  // The count is still the two statuses from Login, so Logout added none.
  EXPECT_EQ(recorder.statuses.size(), 2u) << "logout reports no status";
  EXPECT_EQ(domain.GetAccount().user_name, "");
  EXPECT_EQ(domain.GetAccount().password, "");
}

TEST(LanDomain, PortsFollowTheOptionsAndTheChannelInfoReportsThem) {
  QVLanDomain domain;
  ASSERT_TRUE(domain.Init());
  EXPECT_EQ(domain.ReceptionPort(), 6618);
  EXPECT_EQ(domain.VideoPort(), 6619);
  EXPECT_EQ(domain.AudioPort(), 6620);

  // Made before the port changes, so an early return from a failed ASSERT restores it too.
  // Destroyed before the domain, which is declared earlier, so the restoring post goes out while
  // the domain still exists.
  PortOptionGuard restore(QVLanDomainConfiguration::kAudioPortKey, 6620);
  PostPort(QVLanDomainConfiguration::kAudioPortKey, 7000);
  EXPECT_EQ(domain.AudioPort(), 7000);
  EXPECT_EQ(domain.VideoPort(), 6619);

  // The caller owns the returned element.
  std::unique_ptr<buzz::XmlElement> info(domain.GetChannelInfo());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(buzz::XmlPrinter::Print(*info),
            "<ChannelInfo><VideoPort>6619</VideoPort><AudioPort>7000</AudioPort></ChannelInfo>");
}

TEST(LanDomain, LazyPartsAreMadeOnceAndForeignHubsAreIgnored) {
  QVLanDomain domain;
  ASSERT_TRUE(domain.Init());
  QVPeerTracer* tracer = domain.GetPeerTracer();
  ASSERT_NE(tracer, nullptr);
  EXPECT_EQ(domain.GetPeerTracer(), tracer);
  EXPECT_EQ(tracer->GetDomain(), &domain);
  std::shared_ptr<QVPeerReception> reception = domain.GetPeerReception();
  ASSERT_NE(reception, nullptr);
  EXPECT_EQ(domain.GetPeerReception(), reception);
  EXPECT_EQ(reception->GetState(), 0);

  // This hub lives on the stack, so a domain that deleted any hub it was handed would corrupt
  // memory here.
  QVLanStreamHub foreign;
  domain.ReleaseStreamHub(&foreign);  // not the domain's: left alone
  domain.ReleaseStreamHub(nullptr);
  EXPECT_EQ(domain.NewGroup("QV_LanDomain_Group_Other"), nullptr);
}

// A loopback port nobody listens on: bound, then closed.
int UnusedLoopbackPort() {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The bind asked for port 0, which lets the kernel choose one. The choice has to be read back
  // before the close, while the socket still has an address.
  socklen_t length = sizeof address;
  getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  close(sock);
  return ntohs(address.sin_port);
}

TEST(LanDomain, AuthChannelConnectsToThePeerOrGivesNull) {
  QVLanDomain domain;
  ASSERT_TRUE(domain.Init());

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  BelongingsRecord peer;
  peer.m_Address = "127.0.0.1";
  peer.m_Port = ntohs(address.sin_port);
  // One thread can connect first and accept later: the kernel completes the handshake for a
  // listening socket and queues the connection.
  QVStream* stream = domain.GetPeerAuthChannel(peer);
  ASSERT_NE(stream, nullptr);
  const int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  size_t written = 0;
  int error = 0;
  EXPECT_EQ(stream->WriteAll("hello", 5, &written, &error), talk_base::SR_SUCCESS);
  char received[5] = {};
  // TCP may deliver the five bytes in pieces; MSG_WAITALL keeps recv waiting for them all.
  EXPECT_EQ(recv(accepted, received, sizeof received, MSG_WAITALL), 5);
  EXPECT_EQ(std::string(received, 5), "hello");
  delete stream;
  close(accepted);
  close(listener);

  peer.m_Port = UnusedLoopbackPort();
  EXPECT_EQ(domain.GetPeerAuthChannel(peer), nullptr);
}

// A listening socket on `address` and `port` (0: a free one), or -1.
int ListenOn(const char* address, int port) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &at.sin_addr);
  // A bind failure skips listen, and either failure closes the socket, so -1 leaves nothing for
  // the caller to close.
  if (bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(sock, 4) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

int PortOf(int sock) {
  sockaddr_in at{};
  socklen_t length = sizeof at;
  getsockname(sock, reinterpret_cast<sockaddr*>(&at), &length);
  return ntohs(at.sin_port);
}

// A listening socket polls readable once a connection is queued. The zero time-out makes this a
// snapshot that neither waits nor accepts, so the connection must already have been made.
bool HasWaitingConnection(int listener) {
  pollfd watched{listener, POLLIN, 0};
  return poll(&watched, 1, 0) == 1;
}

TEST(LanDomain, ACommandChannelLeavesThePeerOfTheNextSetupAsItIs) {
  // Two peers on the same port of two loopback addresses, each with its
  // control port (the next one) listening, so the control stream shows
  // which peer the set-up took.
  std::vector<int> sockets;
  int port = 0;
  for (int attempt = 0; attempt < 20 && sockets.size() < 4; ++attempt) {
    // A failed round leaves fewer than four sockets; they are closed before a new port is tried.
    for (int sock : sockets) close(sock);
    sockets.clear();
    sockets.push_back(ListenOn("127.0.0.1", 0));
    port = PortOf(sockets[0]);
    for (const auto& at : {std::make_pair("127.0.0.2", port), std::make_pair("127.0.0.1", port + 1),
                           std::make_pair("127.0.0.2", port + 1)}) {
      const int sock = ListenOn(at.first, at.second);
      if (sock < 0) break;
      sockets.push_back(sock);
    }
  }
  ASSERT_EQ(sockets.size(), 4u) << "no free pair of neighbouring ports";
  const int session_control = sockets[2];
  const int command_control = sockets[3];

  QVLanDomain domain;
  ASSERT_TRUE(domain.Init());
  BelongingsRecord session_peer;
  session_peer.m_Address = "127.0.0.1";
  session_peer.m_Port = port;
  BelongingsRecord command_peer;
  command_peer.m_Address = "127.0.0.2";
  command_peer.m_Port = port;
  QVStream* auth = domain.GetPeerAuthChannel(session_peer);
  ASSERT_NE(auth, nullptr);
  QVConnectCancel cancel;
  // Opened after the auth channel on purpose: if it replaced the remembered peer, the set-up below
  // would go to 127.0.0.2.
  QVStream* command = domain.GetPeerCommandChannel(command_peer, cancel);
  ASSERT_NE(command, nullptr);

  unsigned opened = 0;
  // No address is passed, so the domain must use the peer it kept from GetPeerAuthChannel.
  QVStreamHub* hub = domain.SetupChannels(QVStreamType_Control, &opened);
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(opened, static_cast<unsigned>(QVStreamType_Control));
  // The auth and command connections wait on sockets 0 and 1, so only the set-up's control stream
  // can show up on these two.
  EXPECT_TRUE(HasWaitingConnection(session_control));
  EXPECT_FALSE(HasWaitingConnection(command_control));

  // The hub goes back to the domain that made it, while the two channels belong to the caller and
  // are deleted here.
  domain.ReleaseStreamHub(hub);
  delete auth;
  delete command;
  for (int sock : sockets) close(sock);
}

}  // namespace
