// What the reader takes from the server's jingle-info answers, and what it
// leaves out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/xmpp/JingleInfo.h"
#include "base/xml/XmlElement.h"

namespace {

using qvjingle::JingleInfo;
using Servers = std::vector<JingleInfo::Server>;
using Hosts = std::vector<std::string>;

// Runs a table of jingle-info answers through JingleInfo::Parse and compares the STUN servers,
// relay hosts and relay token it fills in with the expected ones. A row holds just the children of
// the query element; the loop wraps them in a google:jingleinfo query and parses that into a fresh
// JingleInfo. A bad entry costs only itself: Parse still returns true and the good entries around
// it stay. A query of another namespace, tried after the table, makes Parse return false.
TEST(JingleInfoReaderTest, AnswersAreReadWithinBounds) {
  struct Case {
    std::string inner;
    Servers stun;
    Hosts relays;
    std::string token;
  };
  // One character more than a DNS name may have in text form. The entry is dropped whole, not cut
  // to fit.
  const std::string long_host(254, 'a');
  // Too long for the reader, which then leaves the token empty instead of keeping a shortened one.
  const std::string long_token(1025, 't');
  const std::vector<Case> cases = {
      {"<stun><server host='stun.qv.test' udp='3478'/><server host='192.0.2.1' udp='19302'/></stun>"
       "<relay><token>tok-1</token><server host='relay.qv.test' udp='3478' tcp='443'/></relay>",
       {{"stun.qv.test", 3478}, {"192.0.2.1", 19302}}, {"relay.qv.test"}, "tok-1"},
      {"", {}, {}, ""},
      // Unsound ports and hosts are left out, the rest kept.
      {"<stun><server host='a' udp='0'/><server host='b' udp='65536'/><server host='c' udp='-1'/>"
       "<server host='d' udp='12x'/><server host='' udp='1'/><server host='e f' udp='1'/>"
       "<server host='" + long_host + "' udp='1'/><server host='::1' udp='65535'/></stun>",
       {{"::1", 65535}}, {}, ""},
      {"<relay><token>has space</token><server host='r;rm' udp='1'/><server host='ok' udp='1'/></relay>",
       {}, {"ok"}, ""},
      {"<relay><token>" + long_token + "</token></relay>", {}, {}, ""},
      // Only the first eight servers of a kind are kept.
      {"<stun>" + [] {
         // Builds s1 to s10; the row expects s1 to s8, so the surplus is dropped from the end in
         // document order.
         std::string many;
         for (int i = 1; i <= 10; ++i) many += "<server host='s" + std::to_string(i) + "' udp='1'/>";
         return many;
       }() + "</stun>",
       {{"s1", 1}, {"s2", 1}, {"s3", 1}, {"s4", 1}, {"s5", 1}, {"s6", 1}, {"s7", 1}, {"s8", 1}}, {}, ""},
      // Elements in another namespace are not the server's.
      {"<stun xmlns='urn:other'><server host='x' udp='1'/></stun>", {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner.substr(0, 120));
    std::unique_ptr<buzz::XmlElement> query(buzz::XmlElement::ForStr(
        "<query xmlns='google:jingleinfo'>" + c.inner + "</query>"));
    ASSERT_TRUE(query);
    JingleInfo info;
    ASSERT_TRUE(JingleInfo::Parse(*query, &info));
    EXPECT_EQ(info.stun_servers, c.stun);
    EXPECT_EQ(info.relay_hosts, c.relays);
    EXPECT_EQ(info.relay_token, c.token);
  }
  std::unique_ptr<buzz::XmlElement> other(buzz::XmlElement::ForStr("<query xmlns='jabber:iq:roster'/>"));
  JingleInfo info;
  EXPECT_FALSE(JingleInfo::Parse(*other, &info));
}

}  // namespace
