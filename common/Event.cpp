/*
 * Implements a waitable flag with a mutex and a condition. Set raises the flag under the mutex and
 * wakes the waiters; Wait sleeps until it sees the flag and, on an automatic-reset event, lowers
 * it before unlocking. When construction fails, created_ stays false and both return false at
 * once.
 */
#include "common/Event.h"

#include "base/LogMessage.h"

namespace {

constexpr long kNanosecondsPerSecond = 1000000000L;

bool CreateMonotonicCondition(pthread_cond_t* condition) {
  pthread_condattr_t attributes;
  if (pthread_condattr_init(&attributes) != 0) return false;
  // Has to be the clock that Wait reads for its deadline, as the timed wait compares absolute
  // times.
  bool created = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                 pthread_cond_init(condition, &attributes) == 0;
  pthread_condattr_destroy(&attributes);
  return created;
}

}  // namespace

Event::Event(bool manual_reset, bool initially_signalled)
    : manual_reset_(manual_reset), signalled_(initially_signalled) {
  if (pthread_mutex_init(&mutex_, nullptr) != 0) {
    LOG_TAG(LS_ERROR, "Event") << "mutex creation failed";
    return;
  }
  if (!CreateMonotonicCondition(&condition_)) {
    LOG_TAG(LS_ERROR, "Event") << "condition creation failed";
    pthread_mutex_destroy(&mutex_);
    return;
  }
  created_ = true;
}

Event::~Event() {
  if (!created_) return;
  pthread_cond_destroy(&condition_);
  pthread_mutex_destroy(&mutex_);
}

bool Event::Set() {
  if (!created_) return false;
  pthread_mutex_lock(&mutex_);
  signalled_ = true;
  // All waiters wake, but on an automatic-reset event the first to get the mutex lowers the flag
  // and the others sleep on.
  pthread_cond_broadcast(&condition_);
  pthread_mutex_unlock(&mutex_);
  return true;
}

bool Event::Wait(int32_t milliseconds) {
  if (!created_) return false;
  pthread_mutex_lock(&mutex_);
  if (milliseconds < 0) {
    while (!signalled_) {
      if (pthread_cond_wait(&condition_, &mutex_) != 0) break;
    }
  } else {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec deadline = DeadlineAfter(now, milliseconds);
    while (!signalled_) {
      // A time-out or any other error ends the wait.
      if (pthread_cond_timedwait(&condition_, &mutex_, &deadline) != 0) break;
    }
  }
  // The flag decides, not the wait's error code, so a Set that arrives just as the time runs out
  // still counts.
  const bool result = signalled_;
  if (result && !manual_reset_) signalled_ = false;
  pthread_mutex_unlock(&mutex_);
  return result;
}

timespec Event::DeadlineAfter(const timespec& now, int32_t milliseconds) {
  timespec deadline;
  deadline.tv_sec = now.tv_sec + milliseconds / 1000;
  deadline.tv_nsec = now.tv_nsec + static_cast<long>(milliseconds % 1000) * 1000000L;
  // One carry is enough, as both parts are below a second: 10.7 s plus 1500 ms gives 11 s and
  // 1200000000 ns, hence 12.2 s.
  if (deadline.tv_nsec >= kNanosecondsPerSecond) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= kNanosecondsPerSecond;
  }
  return deadline;
}
