#include "base/MessageQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/MessageHandler.h"
#include "base/NullSocketServer.h"
#include "base/ScopedCurrentThread.h"
#include "base/Thread.h"
#include "base/TimeUtils.h"

namespace talk_base {
namespace {

// Payload whose destruction is counted, so a lost or doubly freed payload
// shows (ASan reports the rest).
class CountedData : public MessageData {
 public:
  explicit CountedData(int* deleted) : deleted_(deleted) {}
  ~CountedData() override { ++*deleted_; }

 private:
  int* deleted_;
};

// Records the ids it receives and frees their data, as handlers do.
class Recorder : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    ids.push_back(msg->message_id);
    threads.push_back(std::this_thread::get_id());
    delete msg->pdata;
  }
  std::vector<uint32_t> ids;
  std::vector<std::thread::id> threads;
};

std::vector<uint32_t> DrainIds(MessageQueue* queue) {
  std::vector<uint32_t> ids;
  Message msg;
  while (queue->Get(&msg, 0)) {
    ids.push_back(msg.message_id);
    delete msg.pdata;
  }
  return ids;
}

TEST(TimeUtilsTest, DifferencesSurviveTheWrap) {
  struct Case {
    uint32_t later, earlier;
    int32_t diff;
  };
  const Case cases[] = {
      {10, 4, 6},
      {4, 10, -6},
      {5, 0xFFFFFFFBu, 10},
      {0xFFFFFFFBu, 5, -10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeDiff(c.later, c.earlier), c.diff) << c.later << " - " << c.earlier;
    EXPECT_EQ(TimeIsLater(c.earlier, c.later), c.diff > 0) << c.later << " - " << c.earlier;
  }
  uint32_t before = Time();
  EXPECT_GE(TimeDiff(TimeAfter(1000), before), 1000);
}

TEST(NullSocketServerTest, KeepsAWakeUpMadeBeforeTheWait) {
  NullSocketServer ss;
  ss.WakeUp();
  EXPECT_TRUE(ss.Wait(kForever, true));  // would block for ever if the wake-up were lost
  EXPECT_TRUE(ss.Wait(0, true));
  EXPECT_EQ(ss.CreateSocket(0), nullptr);
  EXPECT_EQ(ss.CreateAsyncSocket(0), nullptr);
}

TEST(MessageQueueTest, DelayedMessagesComeByDueTimeThenPostOrder) {
  struct Delayed {
    int delay_ms;
    uint32_t id;
  };
  const Delayed posted[] = {{80, 1}, {0, 2}, {40, 3}, {40, 4}, {20, 5}};
  const std::vector<uint32_t> expected = {2, 5, 3, 4, 1};

  MessageQueue queue;
  Recorder handler;
  for (const Delayed& d : posted) queue.PostDelayed(d.delay_ms, &handler, d.id);
  EXPECT_EQ(queue.size(), 5u);

  std::vector<uint32_t> ids;
  Message msg;
  // Without a limit, Get must still wake for the nearest due message.
  while (ids.size() < expected.size() && queue.Get(&msg, kForever)) ids.push_back(msg.message_id);
  EXPECT_EQ(ids, expected);
}

TEST(MessageQueueTest, DelayedMessageIsNotHandedOutEarly) {
  MessageQueue queue;
  Recorder handler;
  int deleted = 0;
  queue.PostDelayed(600000, &handler, 7, new CountedData(&deleted));
  Message msg;
  EXPECT_FALSE(queue.Get(&msg, 0));
  EXPECT_EQ(queue.size(), 1u);
  queue.Clear(&handler);
  EXPECT_EQ(deleted, 1);
}

TEST(MessageQueueTest, PostedMessagesKeepOrderAndPeekMatchesGet) {
  MessageQueue queue;
  Recorder handler;
  for (uint32_t id = 1; id <= 4; ++id) queue.Post(&handler, id);
  Message peeked;
  ASSERT_TRUE(queue.Peek(&peeked));
  ASSERT_TRUE(queue.Peek(&peeked));
  EXPECT_EQ(peeked.message_id, 1u);
  EXPECT_EQ(queue.size(), 4u);
  EXPECT_EQ(DrainIds(&queue), (std::vector<uint32_t>{1, 2, 3, 4}));
}

// Each case starts from the same queue: handler A with ids 1 and 2 posted and
// delayed, handler B with id 1 posted and delayed.
struct ClearCase {
  const char* name;
  bool handler_a;  // else any handler
  uint32_t id;
  size_t left;
};

class MessageQueueClearTest : public ::testing::TestWithParam<ClearCase> {
 protected:
  void Fill() {
    for (uint32_t id : {1u, 2u}) {
      queue_.Post(&a_, id, new CountedData(&deleted_));
      queue_.PostDelayed(600000, &a_, id, new CountedData(&deleted_));
    }
    queue_.Post(&b_, 1, new CountedData(&deleted_));
    queue_.PostDelayed(600000, &b_, 1, new CountedData(&deleted_));
  }
  MessageHandler* Target() { return GetParam().handler_a ? &a_ : nullptr; }

  MessageQueue queue_;
  Recorder a_, b_;
  int deleted_ = 0;
};

TEST_P(MessageQueueClearTest, RemovesMatchesAndFreesTheirData) {
  Fill();
  queue_.Clear(Target(), GetParam().id);
  EXPECT_EQ(queue_.size(), GetParam().left);
  EXPECT_EQ(deleted_, static_cast<int>(6 - GetParam().left));
  queue_.Clear(nullptr);
  EXPECT_EQ(deleted_, 6);
}

TEST_P(MessageQueueClearTest, HandsRemovedMessagesWithTheirData) {
  Fill();
  MessageList removed;
  queue_.Clear(Target(), GetParam().id, &removed);
  EXPECT_EQ(removed.size(), 6 - GetParam().left);
  EXPECT_EQ(deleted_, 0);
  for (Message& msg : removed) {
    EXPECT_TRUE(msg.Match(Target(), GetParam().id));
    delete msg.pdata;
  }
  EXPECT_EQ(deleted_, static_cast<int>(removed.size()));
  queue_.Clear(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageQueueClearTest,
    ::testing::Values(ClearCase{"HandlerAnyId", true, MQID_ANY, 2},
                      ClearCase{"HandlerOneId", true, 2, 4},
                      ClearCase{"AnyHandlerOneId", false, 1, 2},
                      ClearCase{"Everything", false, MQID_ANY, 0}),
    [](const ::testing::TestParamInfo<ClearCase>& info) { return info.param.name; });

TEST(MessageQueueTest, QuitHandsOutWhatIsQueuedAndDropsNewPosts) {
  MessageQueue queue;
  Recorder handler;
  int deleted = 0;
  queue.Post(&handler, 1, new CountedData(&deleted));
  queue.Quit();
  EXPECT_TRUE(queue.IsQuitting());
  queue.Post(&handler, 2, new CountedData(&deleted));
  queue.PostDelayed(0, &handler, 3, new CountedData(&deleted));
  EXPECT_EQ(deleted, 2);  // the dropped posts' data, at once
  EXPECT_EQ(DrainIds(&queue), (std::vector<uint32_t>{1}));
  Message msg;
  EXPECT_FALSE(queue.Get(&msg, kForever));  // quitting: no wait

  queue.Restart();
  queue.Post(&handler, 4);
  EXPECT_EQ(DrainIds(&queue), (std::vector<uint32_t>{4}));
}

TEST(MessageQueueTest, DestroyedHandlerLeavesNothingInAnyQueue) {
  MessageQueue first, second;
  Recorder survivor;
  int deleted = 0;
  auto doomed = std::make_unique<Recorder>();
  first.Post(doomed.get(), 1, new CountedData(&deleted));
  second.PostDelayed(600000, doomed.get(), 2, new CountedData(&deleted));
  Message peeked;
  second.Post(doomed.get(), 3, new CountedData(&deleted));
  first.Post(&survivor, 4);
  ASSERT_TRUE(first.Peek(&peeked));

  doomed.reset();
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(second.size(), 0u);
  EXPECT_EQ(DrainIds(&first), (std::vector<uint32_t>{4}));
}

TEST(MessageQueueTest, DestructionFreesPendingData) {
  int deleted = 0;
  Recorder handler;
  {
    MessageQueue queue;
    queue.Post(&handler, 1, new CountedData(&deleted));
    queue.PostDelayed(600000, &handler, 2, new CountedData(&deleted));
  }
  EXPECT_EQ(deleted, 2);
}

TEST(MessageQueueTest, DisposeDeletesOnTheQueuesTurnOrAtDestruction) {
  struct Doomed {
    explicit Doomed(int* count) : count(count) {}
    ~Doomed() { ++*count; }
    int* count;
  };
  int deleted = 0;
  {
    MessageQueue queue;
    queue.Dispose(new Doomed(&deleted));
    Message msg;
    EXPECT_FALSE(queue.Get(&msg, 0));  // carried out, not handed out
    EXPECT_EQ(deleted, 1);
    queue.Dispose(new Doomed(&deleted));
  }
  EXPECT_EQ(deleted, 2);
}

TEST(ThreadTest, MainThreadIsWrappedAndCanBeProcessed) {
  Thread* main = Thread::Current();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main, ThreadManager::MainThread());
  EXPECT_TRUE(main->IsCurrent());
  EXPECT_EQ(ThreadManager::WrapCurrentThread(), main);

  Recorder handler;
  main->Post(&handler, 1);
  main->PostDelayed(0, &handler, 2);
  // A zero-time turn may end after one message once the clock has moved on a
  // millisecond (a loaded machine); each turn still takes at least one that
  // is due, so two turns carry out both.
  for (int turn = 0; turn < 2 && handler.ids.size() < 2; ++turn) {
    EXPECT_TRUE(main->ProcessMessages(0));
  }
  EXPECT_EQ(handler.ids, (std::vector<uint32_t>{1, 2}));
}

// A Send runs directly only on the OS thread that serves its target. A
// Thread made current here by hand (as the player and the producer do while
// they build) is served by nobody: the Send is refused at once, rather than
// run on the wrong OS thread or left waiting, and the data stays the
// caller's.
TEST(ThreadTest, SendRunsDirectlyOnlyWhereTheTargetIsServed) {
  Thread* main = Thread::Current();
  Thread other;  // never started
  struct Case {
    const char* name;
    Thread* target;
    bool runs;
  };
  const Case cases[] = {{"main", main, true}, {"made current by hand", &other, false}};
  for (const Case& c : cases) {
    Recorder handler;
    int deleted = 0;
    std::unique_ptr<CountedData> data(new CountedData(&deleted));
    {
      ScopedCurrentThread current(c.target);
      EXPECT_EQ(Thread::Current(), c.target) << c.name;
      EXPECT_EQ(c.target->IsCurrent(), c.runs) << c.name;
      c.target->Send(&handler, 9, c.runs ? data.release() : data.get());  // the handler frees it
    }
    EXPECT_EQ(Thread::Current(), main) << c.name;
    EXPECT_EQ(handler.ids.size(), c.runs ? 1u : 0u) << c.name;
    if (c.runs) {
      EXPECT_EQ(deleted, 1) << c.name;
      ASSERT_EQ(handler.threads.size(), 1u);
      EXPECT_EQ(handler.threads[0], std::this_thread::get_id()) << c.name;
    } else {
      EXPECT_EQ(deleted, 0) << c.name;
    }
    EXPECT_EQ(c.target->size(), 0u) << c.name;
  }
  EXPECT_TRUE(main->IsCurrent());
  EXPECT_FALSE(other.IsCurrent());
}

}  // namespace
}  // namespace talk_base
