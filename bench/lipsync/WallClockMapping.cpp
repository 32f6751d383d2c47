/*
 * Reads the two system clocks in microseconds and keeps their difference as one fixed offset.
 * Later steps of the wall clock do not alter a mapping already made; they show up in DriftUs,
 * positive when the wall clock gained.
 */
#include "bench/lipsync/WallClockMapping.h"

#include <time.h>

namespace lipsync {

namespace {

int64_t ClockUs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

int64_t MonotonicUs() { return ClockUs(CLOCK_MONOTONIC); }

int64_t WallUs() { return ClockUs(CLOCK_REALTIME); }

WallClockMapping::WallClockMapping() : m_WallMinusMonotonicUs(SampleOffsetUs()) {}

int64_t WallClockMapping::DriftUs() const { return SampleOffsetUs() - m_WallMinusMonotonicUs; }

// The wall clock read between two monotonic readings, against their middle.
int64_t WallClockMapping::SampleOffsetUs() {
  const int64_t before = MonotonicUs();
  const int64_t wall = WallUs();
  const int64_t after = MonotonicUs();
  // Readings of 1000 and 1010 around a wall time of 5005 give 4000.
  return wall - (before + after) / 2;
}

}  // namespace lipsync
