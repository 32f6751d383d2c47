/*
 * Passes one turn between threads: Take waits for the flag to clear and sets it, and Give clears
 * it again.
 */
#include "QVPlayer/CommandStreamTurn.h"

#include <chrono>

bool CommandStreamTurn::Take(int milliseconds) {
  std::unique_lock<std::mutex> lock(lock_);
  if (!given_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !taken_; })) {
    return false;
  }
  taken_ = true;
  return true;
}

void CommandStreamTurn::Give() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    taken_ = false;
  }
  given_.notify_one();
}
