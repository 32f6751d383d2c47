#ifndef QVPLAYER_ANSWERCOMPLETION_H_
#define QVPLAYER_ANSWERCOMPLETION_H_

#include <mutex>

#include "common/Event.h"

// The answer to one request that a thread posts to the execution thread and
// then waits for. Every request has its own completion, so one answer never
// releases another requester. The first Complete counts; later ones are
// ignored.
class AnswerCompletion {
 public:
  AnswerCompletion() : done_(true, false) {}
  AnswerCompletion(const AnswerCompletion&) = delete;
  AnswerCompletion& operator=(const AnswerCompletion&) = delete;

  void Complete(bool ok);
  // Waits until the request is completed: by its handler, by a stop that
  // refuses it (false), or by its message data, which completes it with
  // false when the message is dropped unhandled. So the wait always ends,
  // and a stop never has to wait for it.
  bool Wait();
  bool IsCompleted();

 private:
  std::mutex mutex_;  // guards completed_ and ok_
  bool completed_ = false;
  bool ok_ = false;
  Event done_;  // manual reset: once set, every Wait returns at once
};

#endif  // QVPLAYER_ANSWERCOMPLETION_H_
