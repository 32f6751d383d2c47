#include "base/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/MessageHandler.h"
#include "base/ScopedCurrentThread.h"
#include "tests/base/Latch.h"

namespace talk_base {
namespace {

using testing_support::Latch;

// Runs on whatever thread a message reaches; records where, and frees data.
class WhereHandler : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({msg->message_id, Thread::Current()});
    delete msg->pdata;
  }
  std::vector<std::pair<uint32_t, Thread*>> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;  // guards calls_
  std::vector<std::pair<uint32_t, Thread*>> calls_;
};

// Blocks the thread it runs on until released (bounded).
class BlockingHandler : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    entered.Set();
    release.WaitFor();
    delete msg->pdata;
  }
  Latch entered;
  Latch release;
};

TEST(ThreadPostTest, EachPostersOrderIsKeptAcrossThreads) {
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 500;
  using Stamp = std::pair<int, int>;  // poster, sequence

  class OrderChecker : public MessageHandler {
   public:
    explicit OrderChecker(Thread* expected) : expected_(expected), next_(kPosters, 0) {}
    void OnMessage(Message* msg) override {
      auto* data = static_cast<TypedMessageData<Stamp>*>(msg->pdata);
      const Stamp stamp = data->data();
      delete data;
      if (!expected_->IsCurrent()) ++wrong_thread;
      if (next_[stamp.first] != stamp.second) ++out_of_order;
      next_[stamp.first] = stamp.second + 1;
      if (++received == kPosters * kPerPoster) all.Set();
    }
    int received = 0, out_of_order = 0, wrong_thread = 0;  // read after the join
    Latch all;

   private:
    Thread* expected_;
    std::vector<int> next_;
  };

  Thread target;
  OrderChecker checker(&target);
  ASSERT_TRUE(target.Start());
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&target, &checker, p] {
      for (int i = 0; i < kPerPoster; ++i) {
        target.Post(&checker, 1, new TypedMessageData<Stamp>(Stamp(p, i)));
      }
    });
  }
  for (std::thread& t : posters) t.join();
  EXPECT_TRUE(checker.all.WaitFor(std::chrono::seconds(30)));
  target.Stop();
  EXPECT_EQ(checker.received, kPosters * kPerPoster);
  EXPECT_EQ(checker.out_of_order, 0);
  EXPECT_EQ(checker.wrong_thread, 0);
}

TEST(ThreadSendTest, RunsOnTheTargetAndReturnsAfterIt) {
  Thread target;
  ASSERT_TRUE(target.Start());
  WhereHandler handler;
  // From a wrapped thread (main) and from a bare OS thread, which waits as a
  // temporary Thread.
  target.Send(&handler, 1);
  std::thread bare([&] { target.Send(&handler, 2); });
  bare.join();
  auto calls = handler.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_pair(1u, &target));
  EXPECT_EQ(calls[1], std::make_pair(2u, &target));
  target.Stop();
}

// Two threads, each told at the same moment to Send to the other; the
// handler on the far side Sends back again. Neither may wait for ever.
TEST(ThreadSendTest, ThreadsSendingToEachOtherDoNotDeadlock) {
  constexpr int kRounds = 200;

  class Ping : public MessageHandler {
   public:
    Ping(Thread* self, Thread* peer) : self_(self), peer_(peer) {}
    void set_peer_handler(Ping* other) { other_ = other; }
    void OnMessage(Message* msg) override {
      if (!self_->IsCurrent()) ++wrong_thread;
      switch (msg->message_id) {
        case kStart:
          peer_->Send(other_, kRequest);
          if (++rounds == kRounds) done.Set();
          break;
        case kRequest:
          peer_->Send(other_, kReply);  // back to the thread that is waiting on us
          break;
        case kReply:
          ++replies;
          break;
      }
    }
    enum { kStart, kRequest, kReply };
    std::atomic<int> rounds{0}, replies{0}, wrong_thread{0};
    Latch done;

   private:
    Thread* self_;
    Thread* peer_;
    Ping* other_ = nullptr;
  };

  Thread a, b;
  Ping on_a(&a, &b), on_b(&b, &a);
  on_a.set_peer_handler(&on_b);
  on_b.set_peer_handler(&on_a);
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  for (int i = 0; i < kRounds; ++i) {
    a.Post(&on_a, Ping::kStart);
    b.Post(&on_b, Ping::kStart);
  }
  EXPECT_TRUE(on_a.done.WaitFor(std::chrono::seconds(60)));
  EXPECT_TRUE(on_b.done.WaitFor(std::chrono::seconds(60)));
  a.Stop();
  b.Stop();
  EXPECT_EQ(on_a.replies + on_b.replies, 2 * kRounds);
  EXPECT_EQ(on_a.wrong_thread + on_b.wrong_thread, 0);
}

// Sends from a thread of its own; true when the Send returned in time. A
// Send left waiting is released by quitting the target, so the test ends
// either way.
bool SendReturns(Thread* target, MessageHandler* handler) {
  Latch returned;
  std::thread sender([&] {
    target->Send(handler, 1);
    returned.Set();
  });
  const bool in_time = returned.WaitFor(std::chrono::seconds(10));
  if (!in_time) target->Quit();
  sender.join();
  return in_time;
}

TEST(ThreadSendTest, ReturnsAtOnceWithoutRunningWhenNobodyWillServeIt) {
  struct Case {
    const char* name;
    void (*prepare)(Thread*);
  };
  const Case cases[] = {
      {"never started", [](Thread*) {}},
      {"quitting", [](Thread* t) { ASSERT_TRUE(t->Start()); t->Quit(); }},
      {"stopped", [](Thread* t) { ASSERT_TRUE(t->Start()); t->Stop(); }},
      {"run returned", [](Thread* t) {
         ASSERT_TRUE(t->Start());
         t->Quit();
         t->Stop();
         t->Restart();  // not quitting any more, but no thread serves it
       }},
      // Made current by hand does not make anyone serve it.
      {"made current by hand on another thread", [](Thread* t) {
         std::thread builder([t] { ScopedCurrentThread current(t); });
         builder.join();
       }},
      // The producer's worker: current on the builder while the stages are
      // made, then run and stopped.
      {"made current by hand, then run and stopped", [](Thread* t) {
         { ScopedCurrentThread current(t); }
         ASSERT_TRUE(t->Start());
         t->Stop();
         t->Restart();
       }},
  };
  for (const Case& c : cases) {
    Thread target;
    c.prepare(&target);
    WhereHandler handler;
    EXPECT_TRUE(SendReturns(&target, &handler)) << c.name;
    EXPECT_TRUE(handler.calls().empty()) << c.name;
    target.Stop();
  }
}

// Owner checks ask for the OS thread: a Thread made current by hand on the
// main thread is not served there, so its Sends still run on its own
// thread, and its IsCurrent is false everywhere else.
TEST(ThreadManagerTest, ACurrentThreadSetByHandIsNotServedWhereItIsSet) {
  Thread* main = Thread::Current();
  Thread execution;
  ASSERT_TRUE(execution.Start());
  {
    ScopedCurrentThread current(&execution);
    EXPECT_EQ(Thread::Current(), &execution);
    EXPECT_FALSE(execution.IsCurrent());
    EXPECT_TRUE(main->IsCurrent());

    std::thread::id ran_on;
    class WhereOs : public MessageHandler {
     public:
      explicit WhereOs(std::thread::id* ran_on) : ran_on_(ran_on) {}
      void OnMessage(Message*) override { *ran_on_ = std::this_thread::get_id(); }

     private:
      std::thread::id* ran_on_;
    } where(&ran_on);
    execution.Send(&where);
    EXPECT_NE(ran_on, std::thread::id());
    EXPECT_NE(ran_on, std::this_thread::get_id());  // on its own thread, not here

    bool current_on_bare = true;
    std::thread bare([&] {
      ScopedCurrentThread also_here(&execution);
      current_on_bare = execution.IsCurrent();
    });
    bare.join();
    EXPECT_FALSE(current_on_bare);
  }
  EXPECT_EQ(Thread::Current(), main);

  bool current_on_own = false;
  class Probe : public MessageHandler {
   public:
    explicit Probe(bool* seen, Thread* thread) : seen_(seen), thread_(thread) {}
    void OnMessage(Message*) override { *seen_ = thread_->IsCurrent(); }

   private:
    bool* seen_;
    Thread* thread_;
  } probe(&current_on_own, &execution);
  execution.Send(&probe);
  EXPECT_TRUE(current_on_own);
  execution.Stop();
}

TEST(ThreadSendTest, WaitingSenderIsReleasedWhenTheTargetQuits) {
  Thread target;
  ASSERT_TRUE(target.Start());
  BlockingHandler blocker;
  target.Post(&blocker, 1);
  ASSERT_TRUE(blocker.entered.WaitFor());

  std::thread quitter([&] {
    Thread::Sleep(50);  // usually after the Send below is queued; either way it must not run
    target.Quit();
    blocker.release.Set();
  });
  WhereHandler handler;
  target.Send(&handler, 2);
  EXPECT_TRUE(handler.calls().empty());
  quitter.join();
  target.Stop();
}

TEST(ThreadHandlerTest, HandlerDestroyedElsewhereGetsNothingAlreadyPosted) {
  Thread target;
  ASSERT_TRUE(target.Start());
  BlockingHandler blocker;
  target.Post(&blocker, 1);
  ASSERT_TRUE(blocker.entered.WaitFor());

  int deleted = 0;
  class Counted : public MessageData {
   public:
    explicit Counted(int* d) : d_(d) {}
    ~Counted() override { ++*d_; }

   private:
    int* d_;
  };
  auto doomed = std::make_unique<WhereHandler>();
  target.Post(doomed.get(), 2, new Counted(&deleted));
  target.PostDelayed(0, doomed.get(), 3, new Counted(&deleted));
  doomed.reset();  // while the target is busy: its messages must go with it
  EXPECT_EQ(deleted, 2);

  WhereHandler after;
  target.Post(&after, 4);
  blocker.release.Set();
  target.Stop();  // a quitting thread still handles what was queued before
  auto calls = after.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, 4u);
}

TEST(ThreadManagerTest, EachOsThreadHasItsOwnSlot) {
  Thread* main = Thread::Current();
  Thread* seen_in_bare = main;
  Thread* wrapped = nullptr;
  Thread* after_wrap = nullptr;
  Thread* after_unwrap = main;
  std::thread bare([&] {
    seen_in_bare = Thread::Current();
    wrapped = ThreadManager::WrapCurrentThread();
    after_wrap = Thread::Current();
    ThreadManager::UnwrapCurrentThread();
    after_unwrap = Thread::Current();
  });
  bare.join();
  EXPECT_EQ(seen_in_bare, nullptr);
  EXPECT_NE(wrapped, nullptr);
  EXPECT_EQ(after_wrap, wrapped);
  EXPECT_EQ(after_unwrap, nullptr);
  EXPECT_EQ(Thread::Current(), main);

  Thread started;
  ASSERT_TRUE(started.Start());
  WhereHandler handler;
  started.Send(&handler, 1);
  EXPECT_EQ(handler.calls().at(0).second, &started);
  started.Stop();
}

TEST(ThreadTest, NamesTheOsThread) {
  struct Case {
    std::string name;
    std::string os_name;
  };
  const Case cases[] = {{"QVLanScanner", "QVLanScanner"}, {"VideoStreamProducer", "VideoStreamProd"}};
  for (const Case& c : cases) {
    Thread thread;
    ASSERT_TRUE(thread.SetName(c.name, &thread));
    EXPECT_EQ(thread.name().rfind(c.name + " 0x", 0), 0u) << thread.name();
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.SetName("late", nullptr));

    class NameReader : public MessageHandler {
     public:
      void OnMessage(Message*) override {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
        name = buffer;
      }
      std::string name;
    } reader;
    thread.Send(&reader);
    EXPECT_EQ(reader.name, c.os_name);
    thread.Stop();
  }
}

}  // namespace
}  // namespace talk_base
