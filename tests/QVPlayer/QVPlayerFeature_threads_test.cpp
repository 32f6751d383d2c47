/*
 * Runs features against a live owner thread to test what crosses threads. Streamer threads end the
 * pipeline, the report is queued to the owner thread, and the state signal fires there. The tests
 * check that an end is signalled once per start, that a queued report dies with its feature, and
 * that features building in parallel do not see each other's board under the one shared registry
 * name.
 */
#include "QVPlayer/QVPlayerFeature.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/Thread.h"
#include "common/Event.h"
#include "common/FacilityRegistry.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/QVPlayer/TestFeature.h"

namespace {

class EndCounter : public sigslot::has_slots<> {
 public:
  void OnStateChanged(void* feature, int state) {
    if (state == QVPlayerFeature::kEventEnded) ++ends;
  }
  // Atomic because the owner thread raises it while the test thread reads it.
  std::atomic<int> ends{0};
};

class QVPlayerFeatureThreadsTest : public ::testing::Test {
 protected:
  QVPlayerFeatureThreadsTest() { owner_.Start(); }
  // Stops the thread before the members are destroyed. The log and the barrier go before the
  // thread object, and a running thread could still be using them.
  ~QVPlayerFeatureThreadsTest() override { owner_.Stop(); }

  // Ends the feature's pipeline from `threads` streamer threads at once and
  // waits until the owner thread has handled every report.
  void EndFromThreads(TestFeature* feature, int threads) {
    std::vector<std::thread> streamers;
    for (int i = 0; i < threads; ++i) streamers.emplace_back([feature] { feature->EndPipeline(); });
    // Joining first puts every report in the owner's queue ahead of the barrier, so once the
    // barrier has passed, the reports have been handled.
    for (std::thread& streamer : streamers) streamer.join();
    ASSERT_TRUE(barrier_.PassThrough(&owner_));
  }

  talk_base::Thread owner_;
  PostBarrier barrier_;
  TestFeatureLog log_;
};

TEST_F(QVPlayerFeatureThreadsTest, AnEndIsReportedOnceOnTheOwnerThreadUntilTheNextStart) {
  TestFeature feature(&log_);
  EndCounter counter;
  feature.SignalStateChanged.connect(&counter, &EndCounter::OnStateChanged);
  ASSERT_TRUE(feature.Init(&owner_, false, nullptr));
  ASSERT_TRUE(feature.Play());

  EndFromThreads(&feature, 3);
  EXPECT_EQ(1, counter.ends.load());

  // A stopped feature reports no end; a restarted one does again.
  feature.Stop();
  EndFromThreads(&feature, 1);
  EXPECT_EQ(1, counter.ends.load());
  feature.StartStreaming();
  EndFromThreads(&feature, 2);
  EXPECT_EQ(2, counter.ends.load());
}

TEST_F(QVPlayerFeatureThreadsTest, APendingEndDiesWithItsFeature) {
  auto* feature = new TestFeature(&log_);
  EndCounter counter;
  feature->SignalStateChanged.connect(&counter, &EndCounter::OnStateChanged);
  ASSERT_TRUE(feature->Init(&owner_, false, nullptr));
  // The owner thread is held busy, so the report is still queued when the
  // feature goes.
  struct Blocker : talk_base::MessageHandler {
    Event release{true, false};
    void OnMessage(talk_base::Message*) override { release.Wait(10000); }
  } blocker;
  // Queued ahead of the report, so the owner thread is stuck in the blocker while the feature is
  // deleted.
  owner_.Post(&blocker);
  feature->EndPipeline();
  delete feature;
  blocker.release.Set();
  // Shows that the owner thread got past the place of the dropped report, so a count of zero is
  // not merely an early look.
  ASSERT_TRUE(barrier_.PassThrough(&owner_));
  EXPECT_EQ(0, counter.ends.load());
  EXPECT_EQ(0, log_.ends_reported.load());
}

TEST_F(QVPlayerFeatureThreadsTest, FeaturesBuildingAtOnceEachSeeOnlyTheirOwnBoard) {
  constexpr int kFeatures = 4;
  constexpr int kRounds = 20;
  std::atomic<int> foreign_boards{0};
  std::vector<std::thread> builders;
  for (int i = 0; i < kFeatures; ++i) {
    builders.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        // One log per build: the builder threads would otherwise overwrite each other's results in
        // a shared one.
        TestFeatureLog log;
        TestFeature feature(&log);
        feature.Init(&owner_, false, nullptr);
        if (!log.own_board_during_init) ++foreign_boards;
      }
    });
  }
  for (std::thread& builder : builders) builder.join();
  EXPECT_EQ(0, foreign_boards.load());
  // After 4 x 20 builds the shared name must be free again.
  EXPECT_EQ(nullptr, FacilityRegistry::Instance()->GetObject(QVPlayerFeature::kBoardObjectName));
}

}  // namespace
