#include "base/sigslot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/Thread.h"
#include "tests/base/Latch.h"

namespace {

using talk_base::testing_support::Latch;

// What the emitting thread sees; kept outside the slot owner so that it can
// be read while the owner is being destroyed.
struct Observations {
  Latch in_slot;           // the emission has reached the slot
  Latch destroy_started;   // the other thread is about to delete the owner
  std::atomic<bool> destructor_returned{false};
  std::atomic<int> calls{0};
  std::atomic<int> calls_after_destruction{0};
};

class BlockingOwner : public sigslot::has_slots<> {
 public:
  explicit BlockingOwner(Observations* seen) : seen_(seen) {}

  // Not virtual, and touching no member once the destruction has begun:
  // the owner's own part is already gone while its base waits for us.
  void OnSignal(int) {
    Observations* seen = seen_;
    if (seen->destructor_returned) ++seen->calls_after_destruction;
    if (++seen->calls > 1) return;
    seen->in_slot.Set();
    seen->destroy_started.WaitFor();
    // Give the destructor every chance to return early if it does not wait
    // for this emission.
    talk_base::Thread::Sleep(100);
    if (seen->destructor_returned) ++seen->calls_after_destruction;
  }

 private:
  Observations* seen_;
};

class CountingOwner : public sigslot::has_slots<> {
 public:
  void OnSignal(int) { ++calls; }
  std::atomic<int> calls{0};
};

TEST(SigslotThreadsTest, OwnerDestroyedDuringAnEmissionIsNeverCalledAfterItsDestructor) {
  Observations seen;
  sigslot::signal<int> signal;
  CountingOwner bystander;
  auto* owner = new BlockingOwner(&seen);
  signal.connect(owner, &BlockingOwner::OnSignal);
  signal.connect(&bystander, &CountingOwner::OnSignal);

  std::thread destroyer([&] {
    ASSERT_TRUE(seen.in_slot.WaitFor());
    seen.destroy_started.Set();
    delete owner;  // must wait for the emission that is inside its slot
    seen.destructor_returned = true;
  });

  signal.emit(1);
  destroyer.join();
  signal.emit(2);  // the owner is gone: only the bystander

  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.calls_after_destruction, 0);
  EXPECT_EQ(bystander.calls, 2);
}

// An owner that may die while another thread emits disconnects first thing
// in its destructor, so that its own members outlive any emission in
// progress (the base class can only disconnect after they are gone).
class RacingOwner : public sigslot::has_slots<> {
 public:
  ~RacingOwner() override { disconnect_all(); }
  void OnSignal(int value) { log_.push_back(value); }  // ASan and TSan watch this memory

 private:
  std::vector<int> log_;
};

TEST(SigslotThreadsTest, OwnersDestroyedWhileAnotherThreadEmitsAreNeverCalledAfterwards) {
  constexpr int kOwners = 200;
  sigslot::signal<int> signal;
  std::atomic<bool> stop{false};
  std::vector<RacingOwner*> owners;
  for (int i = 0; i < kOwners; ++i) {
    owners.push_back(new RacingOwner);
    signal.connect(owners.back(), &RacingOwner::OnSignal);
  }
  Latch emitting;
  std::thread emitter([&] {
    for (int round = 0; !stop; ++round) {
      signal.emit(round);
      emitting.Set();
    }
  });
  ASSERT_TRUE(emitting.WaitFor());
  for (RacingOwner* owner : owners) delete owner;
  stop = true;
  emitter.join();
  EXPECT_TRUE(signal.is_empty());
}

}  // namespace
