#ifndef TESTS_SUPPORT_THREADTASKS_H_
#define TESTS_SUPPORT_THREADTASKS_H_

// Small helpers for tests that drive objects owned by a message-queue thread.

#include <chrono>
#include <functional>
#include <future>
#include <utility>

#include "base/MessageHandler.h"
#include "base/Thread.h"

namespace qvtest {

// Runs a function when its message is handled: post it to run on a thread's
// queue in order, or Send it to wait for it.
class PostedTask : public talk_base::MessageHandler {
 public:
  explicit PostedTask(std::function<void()> body) : body_(std::move(body)) {}
  void OnMessage(talk_base::Message*) override { body_(); }

 private:
  std::function<void()> body_;
};

// True once `thread` has handled everything posted to it before the call:
// posts run in order, so this one comes last (a Send would jump the queue).
// False when that has not happened within ten seconds.
inline bool DrainThread(talk_base::Thread* thread) {
  std::promise<void> passed;
  PostedTask barrier([&passed] { passed.set_value(); });
  thread->Post(&barrier);
  return passed.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// Runs `body` on `thread` in the order of its queue (posted: a Send would
// be served inside the thread's own waits, in the middle of what it does)
// and waits for it. False when it has not run within a minute.
inline bool RunPosted(talk_base::Thread* thread, const std::function<void()>& body) {
  std::promise<void> done;
  PostedTask task([&] {
    body();
    done.set_value();
  });
  thread->Post(&task);
  return done.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

}  // namespace qvtest

#endif  // TESTS_SUPPORT_THREADTASKS_H_
