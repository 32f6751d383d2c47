#ifndef TESTS_COMMON_TESTGATE_H_
#define TESTS_COMMON_TESTGATE_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

// A one-way gate for ordering test threads: once opened it stays open.
// Waits are bounded, so a broken order fails a test instead of hanging it.
class TestGate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

  bool WaitOpen(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return opened_.wait_for(lock, limit, [this] { return open_; });
  }

  bool IsOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;  // guards open_
  std::condition_variable opened_;
  bool open_ = false;
};

#endif  // TESTS_COMMON_TESTGATE_H_
