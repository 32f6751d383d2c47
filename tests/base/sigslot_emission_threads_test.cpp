#include "base/sigslot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// What the emitting and the destroying thread tell each other. It outlives
// the slot owner, so a slot uses it, never its own members, once the owner
// may be going away.
struct Rendezvous {
  std::mutex mutex;
  std::condition_variable cv;
  bool in_slot = false;     // a blocking slot has been entered
  bool destroying = false;  // the destroying thread is about to delete
  bool destroyed = false;   // the owner's destructor has returned

  std::atomic<bool> destructor_returned{false};
  std::atomic<int> calls_after_destruction{0};
  std::atomic<int> slot_running_after_destruction{0};
  std::atomic<int> owner_calls{0};
  // The owner's destructor returned while another owner's slot blocked.
  std::atomic<bool> destroyed_during_other_slot{false};

  void Set(bool Rendezvous::*flag) {
    std::lock_guard<std::mutex> lock(mutex);
    this->*flag = true;
    cv.notify_all();
  }
  bool WaitFor(bool Rendezvous::*flag, milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, limit, [&] { return this->*flag; });
  }
};

// Blocks inside the owner's own slot until the destroying thread has
// started, then gives that thread a while to (wrongly) finish the
// destruction.
void BlockInOwnSlot(Rendezvous* r) {
  r->Set(&Rendezvous::in_slot);
  EXPECT_TRUE(r->WaitFor(&Rendezvous::destroying, std::chrono::seconds(20)));
  // With a correct signal the destructor cannot return while this slot
  // runs, so this wait times out.
  r->WaitFor(&Rendezvous::destroyed, milliseconds(300));
  if (r->destructor_returned) ++r->slot_running_after_destruction;
}

// Blocks inside another object's slot, as a slot waiting on the network
// would: the owner's destruction does not wait for it.
void BlockInOtherSlot(Rendezvous* r) {
  r->Set(&Rendezvous::in_slot);
  EXPECT_TRUE(r->WaitFor(&Rendezvous::destroying, std::chrono::seconds(20)));
  if (r->WaitFor(&Rendezvous::destroyed, std::chrono::seconds(20))) {
    r->destroyed_during_other_slot = true;
  }
}

class Blocker : public sigslot::has_slots<> {
 public:
  explicit Blocker(Rendezvous* r) : r_(r) {}
  void OnSignal(int) {
    if (!blocked_.exchange(true)) BlockInOtherSlot(r_);  // in the first emission only
  }

 private:
  Rendezvous* r_;
  std::atomic<bool> blocked_{false};
};

// The slot owner that is destroyed on another thread.
class Owner : public sigslot::has_slots<> {
 public:
  Owner(Rendezvous* r, bool blocks, sigslot::signal<int>* disconnect_from,
        bool disconnects_in_destructor = false)
      : r_(r),
        blocks_(blocks),
        disconnect_from_(disconnect_from),
        disconnects_in_destructor_(disconnects_in_destructor) {}
  ~Owner() override {
    if (disconnects_in_destructor_) disconnect_all();
  }

  void OnSignal(int) {
    Rendezvous* r = r_;  // `this` may be going away below
    if (r->destructor_returned) ++r->calls_after_destruction;
    ++r->owner_calls;
    if (disconnect_from_) disconnect_from_->disconnect(this);  // a one-shot slot
    if (blocks_) BlockInOwnSlot(r);
  }
  void OnOther(int value) { OnSignal(value); }

 private:
  Rendezvous* r_;
  bool blocks_;
  sigslot::signal<int>* disconnect_from_;
  bool disconnects_in_destructor_;
};

struct EmissionCase {
  const char* name;
  bool owner_blocks;               // else a Blocker connected before the owner blocks
  bool owner_disconnects;          // the owner's slot disconnects itself first
  bool second_signal;              // the owner is also connected to a second signal
  bool disconnects_in_destructor;  // the owner's own destructor disconnects first
  bool disconnected_first;         // the destroying thread disconnects it, then deletes it
  int min_owner_calls;
  int max_owner_calls;
};

void PrintTo(const EmissionCase& c, std::ostream* os) { *os << c.name; }

class OwnerDestroyedDuringEmission : public ::testing::TestWithParam<EmissionCase> {};

TEST_P(OwnerDestroyedDuringEmission, IsNeverCalledAfterItsDestructorReturns) {
  const EmissionCase& c = GetParam();
  Rendezvous r;
  sigslot::signal<int> signal, second;
  Blocker blocker(&r);
  if (!c.owner_blocks) signal.connect(&blocker, &Blocker::OnSignal);
  Owner* owner = new Owner(&r, c.owner_blocks, c.owner_disconnects ? &signal : nullptr,
                           c.disconnects_in_destructor);
  signal.connect(owner, &Owner::OnSignal);
  if (c.second_signal) second.connect(owner, &Owner::OnOther);

  std::thread emitter([&] {
    signal.emit(1);
    // Emissions that start while the owner is being destroyed, or after,
    // pass it by.
    second.emit(2);
    signal.emit(3);
  });
  ASSERT_TRUE(r.WaitFor(&Rendezvous::in_slot, std::chrono::seconds(20)));
  std::thread destroyer([&] {
    r.Set(&Rendezvous::destroying);
    // Returns at once: the disconnect does not wait for the blocked call.
    if (c.disconnected_first) signal.disconnect(owner);
    delete owner;
    r.destructor_returned = true;
    r.Set(&Rendezvous::destroyed);
  });
  destroyer.join();
  emitter.join();

  EXPECT_EQ(0, r.calls_after_destruction);
  EXPECT_EQ(0, r.slot_running_after_destruction);
  EXPECT_LE(c.min_owner_calls, r.owner_calls);
  EXPECT_GE(c.max_owner_calls, r.owner_calls);
  EXPECT_TRUE(second.is_empty());
  // Only the calls to the owner itself hold its destruction back.
  EXPECT_EQ(!c.owner_blocks, r.destroyed_during_other_slot.load());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnerDestroyedDuringEmission,
    ::testing::Values(
        // Once its has_slots destructor runs, later emissions pass the owner by.
        EmissionCase{"OwnersOwnSlotBlocks", true, false, false, false, false, 1, 1},
        EmissionCase{"EarlierSlotBlocks", false, false, false, false, false, 0, 0},
        EmissionCase{"OwnerOnTwoSignals", true, false, true, false, false, 1, 1},
        EmissionCase{"EarlierSlotBlocksOwnerOnTwoSignals", false, false, true, false, false, 0, 0},
        EmissionCase{"OneShotSlotDisconnectsItselfThenBlocks", true, true, false, false, false, 1, 1},
        // A disconnect leaves the call in progress to run out; the
        // destruction that follows still waits for it.
        EmissionCase{"DisconnectedElsewhereWhileItsSlotBlocks", true, false, false, false, true, 1, 1},
        // The owner stays whole while its own destructor waits, so emissions
        // that win the race may still reach it.
        EmissionCase{"OwnDestructorDisconnectsFirst", true, false, true, true, false, 1, 3},
        EmissionCase{"OwnDestructorDisconnectsFirstEarlierSlotBlocks", false, false, true, true,
                     false, 0, 3}),
    [](const ::testing::TestParamInfo<EmissionCase>& info) { return info.param.name; });

// A signal destroyed while its slot owners live: they forget it.
TEST(SigslotEmissionThreadsTest, DestroyedSignalLeavesOwnersUsable) {
  Rendezvous r;
  Owner owner(&r, false, nullptr);
  {
    sigslot::signal<int> signal;
    signal.connect(&owner, &Owner::OnSignal);
    std::thread emitter([&] { signal.emit(1); });
    emitter.join();
  }
  EXPECT_EQ(1, r.owner_calls);
  sigslot::signal<int> later;
  later.connect(&owner, &Owner::OnSignal);
  later.emit(2);
  EXPECT_EQ(2, r.owner_calls);
}

// Owners connected and destroyed on several threads while another emits.
TEST(SigslotEmissionThreadsTest, ConcurrentConnectDestroyAndEmit) {
  Rendezvous r;
  sigslot::signal<int> signal;
  std::atomic<bool> stop{false};
  std::thread emitter([&] {
    while (!stop) signal.emit(0);
  });
  std::vector<std::thread> churners;
  for (int t = 0; t < 3; ++t) {
    churners.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        // Destroyed while the other thread emits: disconnects in its own
        // destructor, before its members go.
        Owner* owner = new Owner(&r, false, nullptr, true);
        signal.connect(owner, &Owner::OnSignal);
        delete owner;
      }
    });
  }
  for (std::thread& t : churners) t.join();
  stop = true;
  emitter.join();
  EXPECT_TRUE(signal.is_empty());
}

}  // namespace
