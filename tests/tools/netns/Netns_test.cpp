// The harness itself: every integration test that broadcasts relies on these
// properties of the namespaces with-netns makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/NetnsEnvironment.h"
#include "tests/tools/netns/UdpProbe.h"

namespace {

// Checks the harness from host 1's side: which namespace the test runs in, the names and addresses
// of the two hosts, UDP delivery to the peer, and the life of a peer process. The delivery tests
// start the Python responder on host 2 and probe until it answers. Tests that need the namespace
// assert it first, so a run outside with-netns stops with the reason.
constexpr int kResponderPort = 47001;

std::string ResponderScript() { return std::string(QV_NETNS_TEST_DIR) + "/udp_responder.py"; }

// The buffer starts zeroed and its last byte is never offered to gethostname, so the name stays
// terminated even if it is cut short.
std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

TEST(NetnsHarness, RunsInItsOwnNamespaceAndNotTheRootOne) {
  ASSERT_TRUE(qvtest::InsideTestNamespace()) << qvtest::WhyNotInsideTestNamespace();
  EXPECT_EQ(qvtest::SelfNamespace(), qvtest::Peer(1).ns);
  ASSERT_EQ(qvtest::HostCount(), 2u);
  EXPECT_EQ(qvtest::Peer(1).address, "192.0.2.1");
  EXPECT_EQ(qvtest::Peer(2).address, "192.0.2.2");
  EXPECT_NE(qvtest::Peer(1).ns, qvtest::Peer(2).ns);
  // Hosts are numbered from 1, so with two hosts the first number out of range is 3.
  EXPECT_THROW(qvtest::Peer(3), std::out_of_range);
}

TEST(NetnsHarness, SeesItsOwnHostName) {
  EXPECT_EQ(HostName(), "qvhost1");
  EXPECT_EQ(qvtest::Peer(1).hostname, "qvhost1");
}

TEST(NetnsHarness, ReachesThePeerAddressByUdp) {
  ASSERT_TRUE(qvtest::InsideTestNamespace()) << qvtest::WhyNotInsideTestNamespace();
  qvtest::PeerProcess responder(2, {"python3", ResponderScript(), std::to_string(kResponderPort)});
  const auto answer = qvtest::ProbeUntilAnswered(qvtest::Peer(2).address, kResponderPort, "ping", false);
  ASSERT_TRUE(answer) << "no answer from host 2";
  EXPECT_EQ(answer->from, "192.0.2.2");
  // The responder echoes its host name, the destination address it saw and the payload, so this
  // one string proves who answered and what arrived.
  EXPECT_EQ(answer->text, "qvhost2 192.0.2.2 ping");
}

TEST(NetnsHarness, BroadcastFromHostOneArrivesAtHostTwo) {
  ASSERT_TRUE(qvtest::InsideTestNamespace()) << qvtest::WhyNotInsideTestNamespace();
  qvtest::PeerProcess responder(2, {"python3", ResponderScript(), std::to_string(kResponderPort)});
  const auto answer = qvtest::ProbeUntilAnswered(qvtest::BroadcastAddress(), kResponderPort, "scan", true);
  ASSERT_TRUE(answer) << "the broadcast did not reach host 2";
  EXPECT_EQ(answer->from, "192.0.2.2");
  // The destination ends in .255 while the answer came from .2, which shows the datagram travelled
  // as a broadcast and not to the host's own address.
  EXPECT_EQ(answer->text, "qvhost2 192.0.2.255 scan");
}

TEST(NetnsHarness, PeerProcessIsStoppedByItsDestructor) {
  pid_t pid;
  {
    // The sleep lasts far longer than the test, so within this scope only the destructor can end
    // it.
    qvtest::PeerProcess sleeper(2, {"sleep", "60"});
    pid = sleeper.pid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(sleeper.Running());
  }
  // Signal 0 delivers nothing and only asks whether the pid exists. A child that was killed but
  // not waited for still counts as existing, so the destructor has to reap it as well.
  EXPECT_NE(kill(pid, 0), 0) << "process " << pid << " still exists";
}

TEST(NetnsHarness, PeerProcessReportsItsExitStatus) {
  // Exit status 7 comes only if the shell sees host 2's name; on any other host the test command
  // fails and its status 1 comes back instead.
  qvtest::PeerProcess exiting(2, {"sh", "-c", "test \"$(hostname)\" = qvhost2 && exit 7"});
  const int status = exiting.WaitForExit(10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
