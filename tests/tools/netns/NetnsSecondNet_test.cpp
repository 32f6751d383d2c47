// With a second network every host has two broadcast-capable interfaces, as a
// sender with two LAN interfaces has.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <set>

#include "tests/support/NetnsEnvironment.h"
#include "tests/tools/netns/UdpProbe.h"

namespace {

// Checks that the test host sees both networks and that a broadcast on either one reaches host 2.
// The first test reads the local interface list; the second starts one responder on the peer and
// probes it through each broadcast address. The address the answer comes from shows which network
// carried it.
constexpr int kResponderPort = 47002;

// getifaddrs lists one entry per address, and an entry may have no address at all, hence the null
// check. The set folds repeated names into one, and loopback drops out because it lacks
// IFF_BROADCAST. On failure the set is empty, which the comparison with eth0 and eth1 then
// reports.
std::set<std::string> BroadcastInterfaces() {
  std::set<std::string> names;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return names;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_BROADCAST))
      names.insert(entry->ifa_name);
  }
  freeifaddrs(list);
  return names;
}

TEST(NetnsSecondNet, HostHasTwoBroadcastInterfaces) {
  ASSERT_TRUE(qvtest::InsideTestNamespace()) << qvtest::WhyNotInsideTestNamespace();
  EXPECT_EQ(BroadcastInterfaces(), (std::set<std::string>{"eth0", "eth1"}));
  EXPECT_EQ(qvtest::Peer(2).address2, "198.51.100.2");
}

TEST(NetnsSecondNet, BroadcastOnEachNetworkArrivesAtThePeer) {
  ASSERT_TRUE(qvtest::InsideTestNamespace()) << qvtest::WhyNotInsideTestNamespace();
  // One responder serves both rounds and is stopped when this object leaves scope.
  qvtest::PeerProcess responder(
      2, {"python3", std::string(QV_NETNS_TEST_DIR) + "/udp_responder.py", std::to_string(kResponderPort)});
  struct Case {
    std::string broadcast, expected_from;
  };
  for (const Case& c : {Case{qvtest::BroadcastAddress(), "192.0.2.2"},
                        Case{qvtest::SecondBroadcastAddress(), "198.51.100.2"}}) {
    // The probe repeats up to 50 times with waits of up to 100 ms, about five seconds, which
    // covers the responder's start.
    const auto answer = qvtest::ProbeUntilAnswered(c.broadcast, kResponderPort, "scan", true);
    ASSERT_TRUE(answer) << "no answer to a broadcast to " << c.broadcast;
    EXPECT_EQ(answer->from, c.expected_from);
    EXPECT_EQ(answer->text, "qvhost2 " + c.broadcast + " scan");
  }
}

}  // namespace
