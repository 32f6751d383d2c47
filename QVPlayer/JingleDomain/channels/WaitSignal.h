#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_WAITSIGNAL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_WAITSIGNAL_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A small wait object: one Signal lets one TimedWait through, whether the
// waiter was already waiting or comes later (a signal is never lost), and
// Close ends every wait, present and future.
//
// Threads: any; Signal and Close never block beyond the object's own lock.
class WaitSignal {
 public:
  enum Result { kSignalled, kTimedOut, kClosed };

  WaitSignal() = default;
  WaitSignal(const WaitSignal&) = delete;
  WaitSignal& operator=(const WaitSignal&) = delete;

  // Open again, with no signal pending.
  void Init();
  void Signal();
  // Waits at most `milliseconds` on the monotonic clock for a signal.
  Result TimedWait(int milliseconds);
  void Close();
  bool closed();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  uint64_t pending_ = 0;
};

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_WAITSIGNAL_H_
