#include "base/GlibSocketServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/MessageHandler.h"
#include "base/Thread.h"
#include "base/TimeUtils.h"
#include "tests/base/Latch.h"

namespace talk_base {
namespace {

using testing_support::Latch;

// Generous bounds for things that should happen at once: a loaded machine
// may be slow, but never this slow.
constexpr auto kServerPromptly = std::chrono::seconds(10);
constexpr int64_t kServerGenerousMs = 10000;

// Records each message's id and when it arrived; releases `all` after
// `expected` messages.
class RecordingHandler : public MessageHandler {
 public:
  explicit RecordingHandler(size_t expected = 1) : expected_(expected) {}
  void OnMessage(Message* msg) override {
    delete msg->pdata;
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.push_back({msg->message_id, TimeMillis64(), Thread::Current()});
    if (arrivals_.size() == expected_) all.Set();
  }
  struct Arrival {
    uint32_t id;
    int64_t at_ms;
    Thread* on;
  };
  std::vector<Arrival> arrivals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
  }
  Latch all;

 private:
  const size_t expected_;
  std::mutex mutex_;  // guards arrivals_
  std::vector<Arrival> arrivals_;
};

TEST(GlibSocketServerThreadTest, KeepsEachPostersOrder) {
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 300;
  GlibSocketServer server;
  Thread target(&server);
  RecordingHandler handler(kPosters * kPerPoster);
  ASSERT_TRUE(target.Start());
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&target, &handler, p] {
      for (int i = 0; i < kPerPoster; ++i) target.Post(&handler, static_cast<uint32_t>(p * kPerPoster + i));
    });
  }
  for (std::thread& poster : posters) poster.join();
  EXPECT_TRUE(handler.all.WaitFor(std::chrono::seconds(30)));
  target.Stop();

  std::vector<int> next(kPosters, 0);
  int out_of_order = 0, elsewhere = 0;
  for (const auto& arrival : handler.arrivals()) {
    const int poster = static_cast<int>(arrival.id) / kPerPoster;
    const int sequence = static_cast<int>(arrival.id) % kPerPoster;
    if (sequence != next[poster]) ++out_of_order;
    next[poster] = sequence + 1;
    if (arrival.on != &target) ++elsewhere;
  }
  EXPECT_EQ(handler.arrivals().size(), static_cast<size_t>(kPosters * kPerPoster));
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(elsewhere, 0);
}

TEST(GlibSocketServerThreadTest, SendsFromSeveralThreadsRunOnTheTargetBeforeReturning) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 50;
  GlibSocketServer server;
  Thread target(&server);
  ASSERT_TRUE(target.Start());

  class CountingHandler : public MessageHandler {
   public:
    explicit CountingHandler(Thread* target) : target_(target) {}
    void OnMessage(Message* msg) override {
      if (!target_->IsCurrent()) ++elsewhere;
      ++handled[msg->message_id];
    }
    std::atomic<int> handled[kSenders] = {};
    std::atomic<int> elsewhere{0};

   private:
    Thread* target_;
  };
  CountingHandler handler(&target);
  std::atomic<int> not_yet_handled{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) {
        target.Send(&handler, static_cast<uint32_t>(s));
        // Only this thread sends with this id, so the count is exact.
        if (handler.handled[s] != i + 1) ++not_yet_handled;
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  target.Stop();
  for (int s = 0; s < kSenders; ++s) EXPECT_EQ(handler.handled[s], kPerSender) << "sender " << s;
  EXPECT_EQ(not_yet_handled, 0);
  EXPECT_EQ(handler.elsewhere, 0);
}

TEST(GlibSocketServerThreadTest, DelayedPostsFireInDueOrderAndNotEarly) {
  struct Delayed {
    uint32_t id;
    int delay_ms;
  };
  // Posted out of due order; 3 and 4 fall due together and keep their order.
  const Delayed posts[] = {{1, 120}, {2, 30}, {3, 60}, {4, 60}, {5, 0}};
  const uint32_t due_order[] = {5, 2, 3, 4, 1};

  GlibSocketServer server;
  Thread target(&server);
  RecordingHandler handler(std::size(posts));
  ASSERT_TRUE(target.Start());
  std::vector<int64_t> posted_at(std::size(posts) + 1);
  for (const Delayed& post : posts) {
    posted_at[post.id] = TimeMillis64();
    target.PostDelayed(post.delay_ms, &handler, post.id);
  }
  EXPECT_TRUE(handler.all.WaitFor(kServerPromptly));
  target.Stop();

  const auto arrivals = handler.arrivals();
  ASSERT_EQ(arrivals.size(), std::size(posts));
  for (size_t i = 0; i < arrivals.size(); ++i) {
    EXPECT_EQ(arrivals[i].id, due_order[i]) << "position " << i;
  }
  for (const Delayed& post : posts) {
    for (const auto& arrival : arrivals) {
      if (arrival.id == post.id) {
        EXPECT_GE(arrival.at_ms - posted_at[post.id], post.delay_ms) << "message " << post.id;
      }
    }
  }
}

TEST(GlibSocketServerThreadTest, PostFromAnotherThreadWakesAnIdleThread) {
  GlibSocketServer server;
  Thread target(&server);
  RecordingHandler handler;
  ASSERT_TRUE(target.Start());
  Thread::Sleep(50);  // usually the thread is waiting without a limit by now; either way it must run
  target.Post(&handler, 7);
  EXPECT_TRUE(handler.all.WaitFor(kServerPromptly));
  target.Stop();
}

// The server on its own, without a queue: a WakeUp from another thread ends
// a Wait without limit, and one made before the Wait is kept for it.
TEST(GlibSocketServerThreadTest, WakeUpEndsAWaitWithoutLimit) {
  GlibSocketServer server;
  Latch returned;
  std::thread waiter([&] {
    server.Wait(kForever, true);
    returned.Set();
  });
  // Whether this lands before or during the Wait, it must end it.
  server.WakeUp();
  EXPECT_TRUE(returned.WaitFor(kServerPromptly));
  waiter.join();

  server.WakeUp();
  std::thread late_waiter([&] { EXPECT_TRUE(server.Wait(kForever, true)); });
  late_waiter.join();  // would hang here if the earlier WakeUp had been lost
}

TEST(GlibSocketServerThreadTest, WaitWithNothingToDoLastsAtLeastItsTimeOut) {
  GlibSocketServer server;
  for (int cms : {0, 1, 40, 150}) {
    const int64_t start = TimeMillis64();
    EXPECT_TRUE(server.Wait(cms, true));
    const int64_t waited = TimeMillis64() - start;
    EXPECT_GE(waited, cms) << "time-out " << cms;
    EXPECT_LT(waited, cms + kServerGenerousMs) << "time-out " << cms;
  }
}

TEST(GlibSocketServerThreadTest, StopJoinsAThreadWaitingWithoutLimit) {
  GlibSocketServer server;
  Thread target(&server);
  RecordingHandler handler;
  ASSERT_TRUE(target.Start());
  target.Post(&handler, 1);
  ASSERT_TRUE(handler.all.WaitFor(kServerPromptly));  // it has served, and now waits for more
  target.Stop();
  EXPECT_FALSE(target.started());
  // A stopped thread starts again on the same server.
  RecordingHandler again;
  ASSERT_TRUE(target.Start());
  target.Post(&again, 2);
  EXPECT_TRUE(again.all.WaitFor(kServerPromptly));
  target.Stop();
}

}  // namespace
}  // namespace talk_base
