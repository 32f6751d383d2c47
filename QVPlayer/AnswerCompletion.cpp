/*
 * Stores the first answer under the mutex, then sets the event that releases the waiters.
 */
#include "QVPlayer/AnswerCompletion.h"

void AnswerCompletion::Complete(bool ok) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (completed_) return;
    completed_ = true;
    ok_ = ok;
  }
  // Set after ok_ is stored, so a released waiter reads the final answer.
  done_.Set();
}

bool AnswerCompletion::Wait() {
  done_.Wait(-1);
  std::lock_guard<std::mutex> lock(mutex_);
  return ok_;
}

bool AnswerCompletion::IsCompleted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return completed_;
}
