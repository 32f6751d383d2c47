/*
 * Checks Event with threads blocked in Wait: how many of them one Set lets go, and that negative
 * time-outs do not expire. TwoWaiters starts two threads on the same event and counts those whose
 * wait has ended. Tests declare the event before the waiters, so the waiters' destructor joins its
 * threads while the event still exists.
 */
#include "common/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using std::chrono::milliseconds;

// Long enough never to expire on a loaded machine; bounds a broken test.
constexpr int32_t kGenerousWait = 30000;

// Two threads waiting on one event, counting how many have been released.
class TwoWaiters {
 public:
  explicit TwoWaiters(Event* event) {
    // The threads start in the body, when the members declared after threads_ are already
    // initialised; they use the mutex, the count and the condition at once.
    for (int i = 0; i < 2; ++i) {
      threads_[i] = std::thread([this, event, i] {
        // Stored without the mutex, as each thread has its own slot. Result is therefore read
        // after Join, which orders these writes before the read.
        results_[i] = event->Wait(kGenerousWait);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++released_;
        }
        released_changed_.notify_all();
      });
    }
  }
  ~TwoWaiters() { Join(); }

  void Join() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  bool AwaitReleased(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return released_changed_.wait_for(lock, milliseconds(kGenerousWait),
                                       [&] { return released_ >= count; });
  }
  int Released() {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
  }
  bool Result(int i) const { return results_[i]; }

 private:
  std::thread threads_[2];
  bool results_[2] = {false, false};
  std::mutex mutex_;  // guards released_
  std::condition_variable released_changed_;
  int released_ = 0;
};

TEST(EventThreadsTest, AutomaticEventReleasesOneWaiterPerSet) {
  Event event(false, false);
  TwoWaiters waiters(&event);
  std::this_thread::sleep_for(milliseconds(20));  // let both block first
  event.Set();
  ASSERT_TRUE(waiters.AwaitReleased(1));
  std::this_thread::sleep_for(milliseconds(50));  // room for a wrong second release
  EXPECT_EQ(waiters.Released(), 1);

  event.Set();
  waiters.Join();
  EXPECT_TRUE(waiters.Result(0));
  EXPECT_TRUE(waiters.Result(1));
  // The second waiter used up the second Set, so nothing is left for a third wait.
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventThreadsTest, ManualEventReleasesEveryWaiterAndStaysSignalled) {
  Event event(true, false);
  TwoWaiters waiters(&event);
  std::this_thread::sleep_for(milliseconds(20));
  event.Set();
  waiters.Join();
  EXPECT_TRUE(waiters.Result(0));
  EXPECT_TRUE(waiters.Result(1));
  EXPECT_TRUE(event.Wait(0));
}

TEST(EventThreadsTest, AnyNegativeTimeOutWaitsUntilSet) {
  // INT32_MIN has no positive counterpart in 32 bits, so a wait that negated its time-out would go
  // wrong on it.
  for (int32_t timeout : {-1, -2, -1000, INT32_MIN}) {
    SCOPED_TRACE(timeout);
    Event event(false, false);
    std::atomic<bool> result{false};
    std::thread waiter([&] { result = event.Wait(timeout); });
    std::this_thread::sleep_for(milliseconds(20));  // a wait that gives up early is over by now
    event.Set();
    waiter.join();
    EXPECT_TRUE(result);
  }
}

TEST(EventThreadsTest, FirstSetAndWaitMayComeFromDifferentThreads) {
  for (int round = 0; round < 200; ++round) {
    // A fresh event each round makes its first Set race with its first Wait. Both orders must
    // succeed, since a Set made before the wait stays pending.
    Event event(false, false);
    std::thread setter([&] { event.Set(); });
    EXPECT_TRUE(event.Wait(kGenerousWait));
    setter.join();
  }
}

}  // namespace
