// With two networks each host has two broadcast interfaces: one scan goes
// three times to each, and never to loopback.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/LanDomain/LanAdv_Message.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/LanDomain/QVLanPeerTracer.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"

namespace {

// Long enough that a test sees exactly one round.
constexpr int kOneRoundIntervalMs = 600000;
// After the expected datagrams, how long a stray one has to show up.
constexpr int kStrayDatagramWaitMs = 1000;

TEST(LanDiscoveryTwoNetworks, OneScanIsThreeDatagramsPerInterfaceAndNoneOnLoopback) {
  REQUIRE_TEST_NAMESPACE();
  const std::string events_path = landisc::MakeTempDir() + "/events.jsonl";
  qvtest::PeerProcess emulator(2, landisc::EmulatorCommand("alice", "secret", events_path));
  const landisc::EmulatorEvents events(events_path);
  ASSERT_TRUE(events.WaitFor("started", [](const auto& lines) { return !lines.empty(); }));

  // This host hears its own broadcasts: a listener on the scan port counts
  // them by the address they were sent to.
  landisc::DatagramListener scans(LanAdv_Message::kScanPort);
  ASSERT_TRUE(scans.bound());

  QVLanDomain domain;
  ASSERT_TRUE(domain.Init());
  ASSERT_TRUE(domain.Login("alice", "secret"));
  QVLanPeerTracer tracer(&domain, kOneRoundIntervalMs);
  tracer.Start();
  ASSERT_TRUE(tracer.IsScanning());

  std::map<std::string, int> by_destination;
  for (int i = 0; i < 6; ++i) {
    const auto datagram = scans.Receive(landisc::kEventWaitMs);
    ASSERT_TRUE(datagram) << "only " << i << " scan datagrams";
    EXPECT_EQ(datagram->bytes.size(), LanAdv_Message::kSize);
    ++by_destination[datagram->destination];
  }
  EXPECT_FALSE(scans.Receive(kStrayDatagramWaitMs)) << "more than three datagrams per interface";
  EXPECT_EQ(by_destination, (std::map<std::string, int>{{qvtest::BroadcastAddress(), 3},
                                                        {qvtest::SecondBroadcastAddress(), 3}}));

  // The receiver got the same six, three from each of this host's addresses.
  ASSERT_TRUE(events.WaitFor("scan_received", [](const auto& lines) { return lines.size() >= 6; }));
  std::map<std::string, int> by_sender;
  for (const auto& line : events.Lines("scan_received")) ++by_sender[landisc::Field(line, "sender")];
  EXPECT_EQ(by_sender, (std::map<std::string, int>{{qvtest::Peer(1).address, 3},
                                                   {qvtest::Peer(1).address2, 3}}));
  tracer.Stop();
  EXPECT_FALSE(tracer.IsScanning());
}

TEST(LanDiscoveryTwoNetworks, ReceiverAnsweringOnBothNetworksIsReportedPerReply) {
  REQUIRE_TEST_NAMESPACE();
  const std::string events_path = landisc::MakeTempDir() + "/events.jsonl";
  qvtest::PeerProcess emulator(2, landisc::EmulatorCommand("alice", "secret", events_path));
  const landisc::EmulatorEvents events(events_path);
  ASSERT_TRUE(events.WaitFor("started", [](const auto& lines) { return !lines.empty(); }));

  QVLanDomain domain;
  ASSERT_TRUE(domain.Init());
  ASSERT_TRUE(domain.Login("alice", "secret"));
  landisc::PeerRecorder peers;
  QVLanPeerTracer tracer(&domain, kOneRoundIntervalMs);
  tracer.SignalPeer.connect(&peers, &landisc::PeerRecorder::OnPeer<QVLiveDomain>);
  tracer.Start();

  // The receiver is found at each of its addresses.
  for (const std::string& address : {qvtest::Peer(2).address, qvtest::Peer(2).address2}) {
    EXPECT_TRUE(peers.WaitFor([&](const BelongingsRecord& r) { return r.m_Address == address; }))
        << "no report from " << address;
  }
  tracer.Stop();
}

}  // namespace
