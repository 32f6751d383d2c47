/*
 * Counts the signals not yet used up under a mutex, with a condition variable to wake the waiters.
 */
#include "QVPlayer/JingleDomain/channels/WaitSignal.h"

#include <chrono>

void WaitSignal::Init() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = false;
  pending_ = 0;
}

void WaitSignal::Signal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pending_;
  }
  changed_.notify_one();
}

WaitSignal::Result WaitSignal::TimedWait(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
  // The condition is tested before sleeping, so an earlier signal passes at once and a spurious
  // wake-up does not.
  changed_.wait_until(lock, deadline, [this] { return closed_ || pending_ > 0; });
  // A close wins over signals still pending.
  if (closed_) return kClosed;
  if (pending_ == 0) return kTimedOut;
  --pending_;
  return kSignalled;
}

void WaitSignal::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool WaitSignal::closed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}
