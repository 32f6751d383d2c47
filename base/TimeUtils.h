#ifndef BASE_TIMEUTILS_H_
#define BASE_TIMEUTILS_H_

#include <cstdint>

namespace talk_base {

// A millisecond clock for time-outs and time stamps. It is monotonic (never
// set back with the wall clock) and wraps around every 49.7 days, so times
// are compared through their signed difference, never with < or >.
uint32_t Time();

// The time `elapsed` milliseconds from now.
uint32_t TimeAfter(int32_t elapsed);

// Milliseconds from `earlier` to `later`; negative when `later` is before.
inline int32_t TimeDiff(uint32_t later, uint32_t earlier) {
  return static_cast<int32_t>(later - earlier);
}

// Whether `later` comes after `earlier` (strictly, or at the same time).
inline bool TimeIsLater(uint32_t earlier, uint32_t later) { return TimeDiff(later, earlier) > 0; }
inline bool TimeIsLaterOrEqual(uint32_t earlier, uint32_t later) {
  return TimeDiff(later, earlier) >= 0;
}

// Whether `middle` lies between `earlier` and `later`, both included.
inline bool TimeIsBetween(uint32_t earlier, uint32_t middle, uint32_t later) {
  return TimeIsLaterOrEqual(earlier, middle) && TimeIsLaterOrEqual(middle, later);
}

// Milliseconds since `earlier`, and until `later`.
inline int32_t TimeSince(uint32_t earlier) { return TimeDiff(Time(), earlier); }
inline int32_t TimeUntil(uint32_t later) { return TimeDiff(later, Time()); }

// The same clock with 64 bits, which does not wrap: for deadlines inside
// the process.
int64_t TimeMillis64();

}  // namespace talk_base

#endif  // BASE_TIMEUTILS_H_
