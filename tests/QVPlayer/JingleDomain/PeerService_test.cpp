// The peer service's own rules, on a client that never connects: start
// and stop, one call at a time, and how jingle-info answers change the
// servers.
#include <gloox/client.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QVPlayer/JingleDomain/xmpp/JingleInfo.h"
#include "QVPlayer/JingleDomain/QVJinglePeerService.h"
#include "base/Thread.h"

namespace {

class PeerServiceRulesTest : public testing::Test {
 protected:
  PeerServiceRulesTest() : client_(gloox::JID("alice@qv.test/peermedia-a"), "unused") {
    service_.Init(thread_, &client_);
  }
  ~PeerServiceRulesTest() override { service_.StopService(); }

  void Pump() {
    for (int i = 0; i < 100; ++i) thread_->ProcessMessages(0);
  }

  talk_base::Thread* thread_ = talk_base::Thread::Current();
  gloox::Client client_;
  QVJinglePeerService service_{nullptr};
};

TEST_F(PeerServiceRulesTest, StopBeforeStartDoesNothingAndASecondStartBuildsNothingNew) {
  service_.Stop();
  Pump();
  EXPECT_FALSE(service_.started());
  EXPECT_EQ(service_.session_manager(), nullptr);
  service_.Start();
  service_.Start();
  Pump();
  EXPECT_TRUE(service_.started());
  cricket::SessionManager* built = service_.session_manager();
  ASSERT_NE(built, nullptr);
  service_.StartService();
  EXPECT_EQ(service_.session_manager(), built);
  service_.Stop();
  Pump();
  EXPECT_FALSE(service_.started());
  EXPECT_EQ(service_.session_manager(), nullptr);
}

TEST_F(PeerServiceRulesTest, OneCallAtATime) {
  EXPECT_EQ(service_.OpenSession("alice@qv.test/peermedia-b", false, 1), 0u);  // not started
  service_.StartService();
  const uint32_t first = service_.OpenSession("alice@qv.test/peermedia-b", false, 1);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(service_.current_call(), first);
  EXPECT_EQ(service_.OpenSession("alice@qv.test/peermedia-c", false, 1), 0u);
  service_.TerminateSession(first);
  EXPECT_EQ(service_.current_call(), 0u);
  const uint32_t second = service_.OpenSession("alice@qv.test/peermedia-c", false, 1);
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  // A peer must be a full JID.
  service_.TerminateSession(second);
  EXPECT_EQ(service_.OpenSession("alice@qv.test", false, 1), 0u);
  EXPECT_EQ(service_.GetCurrentStreamHub(), nullptr);  // no hub without media sessions
}

TEST_F(PeerServiceRulesTest, JingleInfoChangesOnlyWhatItCarries) {
  // Relay hosts on loopback ports nobody serves: the allocator asks and
  // is refused at once, without leaving the machine.
  service_.StartService();
  using Server = qvjingle::JingleInfo::Server;
  struct Step {
    std::vector<Server> stun;
    std::vector<std::string> relays;
    std::string token;
    std::string want_stun;
    int want_port;
    std::vector<std::string> want_relays;
    bool want_token;
  };
  const std::vector<Step> steps = {
      {{{"192.0.2.1", 3478}}, {"127.0.0.1:9"}, "t1", "192.0.2.1", 3478, {"127.0.0.1:9"}, true},
      // Empty STUN list: only the relays and the token change.
      {{}, {"127.0.0.1:10"}, "", "192.0.2.1", 3478, {"127.0.0.1:10"}, false},
      // Empty relay list: the relays stay; a name as STUN server is passed
      // over for the first address.
      {{{"stun.qv.test", 1}, {"198.51.100.2", 19302}}, {}, "t2", "198.51.100.2", 19302,
       {"127.0.0.1:10"}, true},
  };
  for (const Step& step : steps) {
    qvjingle::JingleInfo info;
    info.stun_servers = step.stun;
    info.relay_hosts = step.relays;
    info.relay_token = step.token;
    service_.OnJingleInfo(info);
    EXPECT_EQ(service_.ice_servers().stun_ip, step.want_stun);
    EXPECT_EQ(service_.ice_servers().stun_port, step.want_port);
    EXPECT_EQ(service_.relay_hosts(), step.want_relays);
    EXPECT_EQ(service_.has_relay_token(), step.want_token);
  }
}

}  // namespace
