// A slot that blocks, as one waiting on the network does, holds back no
// work on the signal from other threads: connects, disconnects and the
// destruction of other slot owners return while it blocks.
#include "base/sigslot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

#include "tests/base/Latch.h"

namespace {

using talk_base::testing_support::Latch;

// Blocks in its first call until the other thread's step has returned (or
// gives up after a long while, which the test reports).
class BlockingSlot : public sigslot::has_slots<> {
 public:
  ~BlockingSlot() override { disconnect_all(); }
  void OnSignal(int) {
    if (calls_.fetch_add(1) > 0) return;
    entered.Set();
    step_returned_in_time = step_returned.WaitFor(std::chrono::seconds(20));
  }

  Latch entered;
  Latch step_returned;
  std::atomic<bool> step_returned_in_time{false};

 private:
  std::atomic<int> calls_{0};
};

// Counts its calls where the count outlives it.
class CountingSlot : public sigslot::has_slots<> {
 public:
  explicit CountingSlot(std::atomic<int>* calls) : calls_(calls) {}
  ~CountingSlot() override { disconnect_all(); }
  void OnSignal(int) { ++*calls_; }

 private:
  std::atomic<int>* calls_;
};

struct World {
  sigslot::signal<int> signal;
  BlockingSlot blocker;
  std::atomic<int> later_calls{0};  // the owner connected after the blocker
  std::unique_ptr<CountingSlot> later{new CountingSlot(&later_calls)};
  std::atomic<int> newcomer_calls{0};
  CountingSlot newcomer{&newcomer_calls};
};

struct StepCase {
  const char* name;
  void (*step)(World*);
  int later_calls;  // calls of the later owner in the blocked emission
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class WhileASlotBlocks : public ::testing::TestWithParam<StepCase> {};

TEST_P(WhileASlotBlocks, AnotherThreadsStepReturns) {
  const StepCase& c = GetParam();
  World world;
  world.signal.connect(&world.blocker, &BlockingSlot::OnSignal);
  world.signal.connect(world.later.get(), &CountingSlot::OnSignal);

  std::thread emitter([&] { world.signal.emit(1); });
  ASSERT_TRUE(world.blocker.entered.WaitFor());
  std::thread other([&] {
    c.step(&world);
    world.blocker.step_returned.Set();
  });
  other.join();
  emitter.join();

  EXPECT_TRUE(world.blocker.step_returned_in_time) << "the step waited for the blocked slot";
  EXPECT_EQ(c.later_calls, world.later_calls.load());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WhileASlotBlocks,
    ::testing::Values(
        // Disconnected or gone before the emission reaches it: not called.
        StepCase{"DisconnectAnotherOwner", [](World* w) { w->signal.disconnect(w->later.get()); }, 0},
        StepCase{"DestroyAnotherOwner", [](World* w) { w->later.reset(); }, 0},
        StepCase{"DisconnectTheBlockedOwner",
                 [](World* w) { w->signal.disconnect(&w->blocker); }, 1},
        StepCase{"ConnectANewOwner",
                 [](World* w) { w->signal.connect(&w->newcomer, &CountingSlot::OnSignal); }, 1},
        StepCase{"AskWhetherEmpty", [](World* w) { EXPECT_FALSE(w->signal.is_empty()); }, 1},
        StepCase{"EmitOnceMore", [](World* w) { w->signal.emit(2); }, 2}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

}  // namespace
