/*
 * Implements the wait with a flag under a mutex, so a wake that comes early is kept.
 */
#include "app/bridges/ConditionInterfaceWait.h"

#include <chrono>

void ConditionInterfaceWait::WaitForWake(int max_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  woken_changed_.wait_for(lock, std::chrono::milliseconds(max_ms), [this] { return woken_; });
  // Uses up the wake: two Wake calls before one wait release only that wait.
  woken_ = false;
}

void ConditionInterfaceWait::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  woken_changed_.notify_all();
}
