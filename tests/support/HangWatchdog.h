// Ends the process with a message when the step it guards has not finished
// within `bound`, so that a hang (a stop that never returns, a deadlocked
// thread that cannot be taken down) fails at once instead of running into the
// suite's time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace qvtest {

class HangWatchdog {
 public:
  HangWatchdog(std::string step, std::chrono::milliseconds bound)
      : step_(std::move(step)), thread_([this, bound] { Watch(bound); }) {}
  ~HangWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    finished_changed_.notify_all();
    thread_.join();
  }
  HangWatchdog(const HangWatchdog&) = delete;
  HangWatchdog& operator=(const HangWatchdog&) = delete;

 private:
  void Watch(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (finished_changed_.wait_for(lock, bound, [this] { return finished_; })) return;
    std::fprintf(stderr, "HangWatchdog: %s did not finish within %lld ms\n", step_.c_str(),
                 static_cast<long long>(bound.count()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }

  const std::string step_;
  std::mutex mutex_;  // guards finished_ between the test and the watch
  std::condition_variable finished_changed_;
  bool finished_ = false;
  std::thread thread_;  // last: it starts watching once the rest exists
};

}  // namespace qvtest
