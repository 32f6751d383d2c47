/*
 * Checks how BelongingsManager forwards peer reports from the tracers of its domains. A fake
 * domain's tracer reports a peer, the manager re-emits it through SignalPeer, and a recorder notes
 * what arrived. A table runs sequences of adding, removing, starting and stopping against a fresh
 * manager; the remaining tests use the fixture's two domains to see which tracer is affected.
 */
#include "QVPlayer/BelongingsManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "tests/QVPlayer/FakeLiveDomain.h"

namespace {

// The three vectors grow together, so the same index in each describes one signal.
class PeerRecorder : public sigslot::has_slots<> {
 public:
  void OnPeer(QVLiveDomain* domain, int code, BelongingsRecord& peer) {
    names.push_back(peer.m_Name);
    codes.push_back(code);
    domains.push_back(domain);
  }
  std::vector<std::string> names;
  std::vector<int> codes;
  std::vector<QVLiveDomain*> domains;
};

class BelongingsManagerTest : public ::testing::Test {
 protected:
  BelongingsManagerTest() {
    manager_.SignalPeer.connect(&recorder_, &PeerRecorder::OnPeer);
    peer_.m_Name = "receiver";
  }
  void ReportFrom(FakeLiveDomain& domain) { domain.tracer().Report(peer_); }

  // The manager is given raw pointers to the domains. Declaring them ahead of it means they are
  // destroyed after it; the table test keeps the same order.
  FakeLiveDomain lan_{"LiveDomain_Lan"};
  FakeLiveDomain jingle_{"LiveDomain_Jingle"};
  BelongingsManager manager_;
  PeerRecorder recorder_;
  BelongingsRecord peer_;
};

TEST_F(BelongingsManagerTest, EachTracerReportIsReEmittedOnce) {
  struct Case {
    const char* what;
    std::function<void(BelongingsManager&, QVLiveDomain*)> steps;
    size_t reports;  // re-emitted for one tracer report
    // Counted over the whole sequence of steps, so a restart adds one.
    int tracer_starts;
  };
  const Case cases[] = {
      {"added then scanning", [](BelongingsManager& m, QVLiveDomain* d) {
         m.AddDomain(d);
         m.StartScan();
       }, 1, 1},
      {"added while scanning", [](BelongingsManager& m, QVLiveDomain* d) {
         m.StartScan();
         m.AddDomain(d);
       }, 1, 1},
      {"scan started twice", [](BelongingsManager& m, QVLiveDomain* d) {
         m.AddDomain(d);
         m.StartScan();
         // Must neither start the tracer again nor connect to it a second time, which would
         // deliver the report twice.
         m.StartScan();
       }, 1, 1},
      {"domain added twice", [](BelongingsManager& m, QVLiveDomain* d) {
         m.StartScan();
         m.AddDomain(d);
         m.AddDomain(d);
       }, 1, 1},
      {"stopped and started again", [](BelongingsManager& m, QVLiveDomain* d) {
         m.AddDomain(d);
         m.StartScan();
         m.StopScan();
         // The tracer starts a second time, yet one report still arrives once: the connection of
         // the first scan must not survive beside the new one.
         m.StartScan();
       }, 1, 2},
      {"not scanning", [](BelongingsManager& m, QVLiveDomain* d) { m.AddDomain(d); }, 0, 0},
      {"stopped", [](BelongingsManager& m, QVLiveDomain* d) {
         m.AddDomain(d);
         m.StartScan();
         m.StopScan();
       }, 0, 1},
      {"removed while scanning", [](BelongingsManager& m, QVLiveDomain* d) {
         m.AddDomain(d);
         m.StartScan();
         m.RemoveDomain(d);
       }, 0, 1},
  };
  for (const Case& c : cases) {
    FakeLiveDomain domain;
    BelongingsManager manager;
    PeerRecorder recorder;
    manager.SignalPeer.connect(&recorder, &PeerRecorder::OnPeer);
    c.steps(manager, &domain);
    // The fake reports even when its tracer is stopped or was not started, so a count of 0 shows
    // that the manager is no longer, or not yet, listening.
    domain.tracer().Report(peer_);
    EXPECT_EQ(c.reports, recorder.names.size()) << c.what;
    EXPECT_EQ(c.tracer_starts, domain.tracer().starts.load()) << c.what;
  }
}

TEST_F(BelongingsManagerTest, ReportCarriesTheTracersArguments) {
  manager_.AddDomain(&lan_);
  manager_.AddDomain(&jingle_);
  manager_.StartScan();
  // Reported in the reverse of the order of adding, so the domains recorded must come from the
  // reporting tracer and not from the manager's list.
  ReportFrom(jingle_);
  ReportFrom(lan_);
  EXPECT_EQ((std::vector<QVLiveDomain*>{&jingle_, &lan_}), recorder_.domains);
  EXPECT_EQ((std::vector<int>{0, 0}), recorder_.codes);
  EXPECT_EQ((std::vector<std::string>{"receiver", "receiver"}), recorder_.names);
}

TEST_F(BelongingsManagerTest, StopScanWhenIdleTouchesNoTracer) {
  manager_.AddDomain(&lan_);
  manager_.StopScan();
  EXPECT_EQ(0, lan_.tracer().stops.load());
  EXPECT_FALSE(manager_.IsScanning());
}

TEST_F(BelongingsManagerTest, RemovingAnUnknownDomainChangesNothing) {
  manager_.AddDomain(&lan_);
  manager_.StartScan();
  // jingle_ was not added, so its tracer must not be stopped, and the scan of lan_ must go on
  // delivering.
  manager_.RemoveDomain(&jingle_);
  EXPECT_EQ(0, jingle_.tracer().stops.load());
  ReportFrom(lan_);
  EXPECT_EQ(1u, recorder_.names.size());
}

TEST_F(BelongingsManagerTest, RemovedWhileScanningStopsItsTracerOnly) {
  manager_.AddDomain(&lan_);
  manager_.AddDomain(&jingle_);
  manager_.StartScan();
  manager_.RemoveDomain(&lan_);
  EXPECT_EQ(1, lan_.tracer().stops.load());
  EXPECT_EQ(0, jingle_.tracer().stops.load());
  // The other domain still delivers, so removing one does not end the scan as a whole.
  ReportFrom(jingle_);
  EXPECT_EQ(1u, recorder_.names.size());
}

}  // namespace
