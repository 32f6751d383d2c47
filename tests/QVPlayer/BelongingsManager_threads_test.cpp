#include "QVPlayer/BelongingsManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "tests/QVPlayer/FakeLiveDomain.h"

namespace {

// Keeps a copy of every report, as the user-interface bridge does.
class KeepingReceiver : public sigslot::has_slots<> {
 public:
  void OnPeer(QVLiveDomain*, int, BelongingsRecord& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back(peer);
  }
  std::vector<BelongingsRecord> kept() {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_;
  }

 private:
  std::mutex mutex_;  // guards kept_
  std::vector<BelongingsRecord> kept_;
};

// A scanner thread reports temporaries while the player's thread adds and
// removes another domain and restarts the scan: the list stays consistent and
// every copy kept is whole.
TEST(BelongingsManagerThreadsTest, RecordsReportedFromAScannerThread) {
  constexpr int kReports = 500;
  const unsigned char uid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  FakeLiveDomain lan("LiveDomain_Lan");
  FakeLiveDomain other("LiveDomain_Other");
  BelongingsManager manager;
  KeepingReceiver receiver;
  manager.SignalPeer.connect(&receiver, &KeepingReceiver::OnPeer);
  manager.AddDomain(&lan);
  manager.StartScan();

  std::thread scanner([&] {
    for (int i = 0; i < kReports; ++i) {
      BelongingsRecord report;
      report.m_bValid = true;
      report.m_Name = "receiver-" + std::to_string(i);
      report.SetUID(uid, 16);
      lan.tracer().Report(report);
    }
  });
  for (int i = 0; i < 200; ++i) {
    manager.AddDomain(&other);
    manager.RemoveDomain(&other);
  }
  scanner.join();

  const std::vector<BelongingsRecord> kept = receiver.kept();
  ASSERT_EQ(static_cast<size_t>(kReports), kept.size());
  for (int i = 0; i < kReports; ++i) {
    EXPECT_EQ("receiver-" + std::to_string(i), kept[i].m_Name);
    ASSERT_EQ(16, kept[i].m_UIDLength);
    EXPECT_EQ(0, std::memcmp(uid, kept[i].m_UID, 16));
  }
  manager.StopScan();
  EXPECT_EQ(1, lan.tracer().stops.load());
}

}  // namespace
