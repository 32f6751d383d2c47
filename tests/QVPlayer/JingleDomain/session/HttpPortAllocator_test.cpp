// What the port allocator takes from a relay host's answer.
#include <gtest/gtest.h>

#include <string>

#include "QVPlayer/JingleDomain/session/HttpPortAllocator.h"

namespace {

using cricket::HttpPortAllocator;
using cricket::RelayServer;

// ParseAnswer is run over whole answer bodies, each sound or spoilt in one respect. Lines may come
// in any order, end in LF or CRLF and include unknown keys. The address must be a literal IPv4 or
// IPv6 one, and the port a whole number: 1 passes, while 0, 65536 and "34x" fail.
TEST(HttpPortAllocatorTest, AnswersAreCheckedBeforeUse) {
  struct Case {
    std::string body;
    bool ok;
    RelayServer relay;
  };
  const Case cases[] = {
      {"relay.ip=192.0.2.9\nrelay.udp_port=3478\nrelay.tcp_port=443\nusername=u1\npassword=p1\n",
       true, {"192.0.2.9", 3478, "u1", "p1"}},
      {"username=u\r\npassword=p\r\nrelay.udp_port=1\r\nrelay.ip=::1\r\nmagic_cookie=x\r\n", true,
       {"::1", 1, "u", "p"}},
      {"relay.ip=relay.qv.test\nrelay.udp_port=3478\nusername=u\npassword=p\n", false, {}},
      {"relay.ip=192.0.2.9\nrelay.udp_port=0\nusername=u\npassword=p\n", false, {}},
      {"relay.ip=192.0.2.9\nrelay.udp_port=65536\nusername=u\npassword=p\n", false, {}},
      {"relay.ip=192.0.2.9\nrelay.udp_port=34x\nusername=u\npassword=p\n", false, {}},
      {"relay.ip=192.0.2.9\nusername=u\npassword=p\n", false, {}},
      {"relay.ip=192.0.2.9\nrelay.udp_port=3478\npassword=p\n", false, {}},
      {"relay.ip=192.0.2.9\nrelay.udp_port=3478\nusername=u v\npassword=p\n", false, {}},
      {"relay.ip=192.0.2.9\nrelay.udp_port=3478\nusername=u\npassword=" + std::string(257, 'p') + "\n",
       false, {}},
      {"relay.ip=192.0.2.9\nrelay.udp_port=3478\nusername=u\npassword=p\n" + std::string(5000, '#'),
       false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters because one body has more than 5000.
    SCOPED_TRACE(c.body.substr(0, 80));
    RelayServer relay;
    EXPECT_EQ(HttpPortAllocator::ParseAnswer(c.body, &relay), c.ok);
    // After a refusal the contents of relay are left unspecified, so callers must go by the return
    // value.
    if (c.ok) {
      EXPECT_EQ(relay, c.relay);
    }
  }
}

}  // namespace
