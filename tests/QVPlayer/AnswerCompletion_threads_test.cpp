#include "QVPlayer/AnswerCompletion.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "QVPlayer/AnswerMessageData.h"
#include "base/MessageHandler.h"
#include "base/Thread.h"

namespace {

struct Request {
  int value;
};
typedef AnswerMessageData<Request> RequestData;

// Answers each request with whether its value is even, on its own thread.
class EvenAnswerer : public talk_base::MessageHandler {
 public:
  void OnMessage(talk_base::Message* msg) override {
    std::unique_ptr<RequestData> data(static_cast<RequestData*>(msg->pdata));
    data->completion().Complete(data->args().value % 2 == 0);
  }
};

bool Ask(talk_base::Thread* thread, talk_base::MessageHandler* handler, int value) {
  auto completion = std::make_shared<AnswerCompletion>();
  thread->Post(handler, 11, new RequestData(completion, Request{value}));
  return completion->Wait();
}

// Several requesters wait at once; each gets the answer to its own request.
TEST(AnswerCompletionThreadsTest, EachRequesterGetsItsOwnAnswer) {
  talk_base::Thread thread;
  EvenAnswerer answerer;
  ASSERT_TRUE(thread.Start());
  constexpr int kRequesters = 6;
  constexpr int kRounds = 50;
  std::vector<int> wrong(kRequesters, 0);
  std::vector<std::thread> requesters;
  for (int r = 0; r < kRequesters; ++r) {
    requesters.emplace_back([&, r] {
      for (int i = 0; i < kRounds; ++i) {
        const int value = r * 1000 + i;
        if (Ask(&thread, &answerer, value) != (value % 2 == 0)) ++wrong[r];
      }
    });
  }
  for (std::thread& requester : requesters) requester.join();
  thread.Stop();
  EXPECT_EQ(std::vector<int>(kRequesters, 0), wrong);
}

// A request whose message is cleared unhandled releases its requester with
// a refusal instead of leaving it waiting.
TEST(AnswerCompletionThreadsTest, DroppedRequestIsRefused) {
  talk_base::Thread thread;  // never started: nothing handles the post
  EvenAnswerer answerer;
  auto completion = std::make_shared<AnswerCompletion>();
  thread.Post(&answerer, 11, new RequestData(completion, Request{2}));
  EXPECT_FALSE(completion->IsCompleted());
  thread.Clear(&answerer);
  ASSERT_TRUE(completion->IsCompleted());
  EXPECT_FALSE(completion->Wait());
}

TEST(AnswerCompletionThreadsTest, FirstAnswerCounts) {
  AnswerCompletion completion;
  completion.Complete(true);
  completion.Complete(false);
  EXPECT_TRUE(completion.Wait());
}

}  // namespace
