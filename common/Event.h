#ifndef COMMON_EVENT_H_
#define COMMON_EVENT_H_

#include <pthread.h>
#include <time.h>

#include <cstdint>

// A waitable event by which one thread hands a result or a go-ahead to
// another. A manual-reset event stays signalled once set; an automatic-reset
// event is cleared by the one wait that consumes it. There is no reset.
//
// The mutex and the condition are created by the constructor, so the first
// Set and Wait may come from different threads. Timed waits run on the
// monotonic clock: changing the time of day neither shortens nor stretches
// them.
class Event {
 public:
  Event(bool manual_reset, bool initially_signalled);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Signals the event and wakes every waiter. False only when the event
  // could not be created.
  bool Set();

  // Waits until the event is signalled, at most `milliseconds`; any negative
  // time-out waits without limit. True when signalled, false on time-out or
  // error.
  bool Wait(int32_t milliseconds);

  // `now` plus `milliseconds` (not negative), nanoseconds kept below one
  // second.
  static timespec DeadlineAfter(const timespec& now, int32_t milliseconds);

 private:
  const bool manual_reset_;
  bool signalled_;  // guarded by mutex_
  pthread_mutex_t mutex_;
  pthread_cond_t condition_;  // on CLOCK_MONOTONIC
  bool created_ = false;      // both mutex_ and condition_ exist; fixed after construction
};

#endif  // COMMON_EVENT_H_
