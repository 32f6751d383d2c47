#ifndef TESTS_BASE_LATCH_H_
#define TESTS_BASE_LATCH_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace talk_base {
namespace testing_support {

// A one-shot gate between test threads; every wait is bounded.
class Latch {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return set_; });
  }
  bool IsSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
  }

 private:
  std::mutex mutex_;  // guards set_
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace testing_support
}  // namespace talk_base

#endif  // TESTS_BASE_LATCH_H_
