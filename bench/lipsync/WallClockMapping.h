// The two clocks of a run. The sender's own instants (Play, a flash, a
// tone) are taken on the monotonic clock; the receiver emulator stamps what
// arrives with the wall clock, and the media frames carry the sender's
// millisecond wall clock. A mapping sampled at the start of a run carries
// wall-clock instants onto the monotonic clock; sampled again at the end, it
// tells how far the two drifted apart meanwhile.
#pragma once

#include <cstdint>

namespace lipsync {

// Microseconds of CLOCK_MONOTONIC and of CLOCK_REALTIME.
int64_t MonotonicUs();
int64_t WallUs();

class WallClockMapping {
 public:
  // Samples the offset now.
  WallClockMapping();

  // The monotonic instant of a wall-clock instant.
  int64_t ToMonotonicUs(int64_t wallUs) const { return wallUs - m_WallMinusMonotonicUs; }
  int64_t ToWallUs(int64_t monotonicUs) const { return monotonicUs + m_WallMinusMonotonicUs; }
  // How much the offset changed since the mapping was sampled.
  int64_t DriftUs() const;

 private:
  static int64_t SampleOffsetUs();

  int64_t m_WallMinusMonotonicUs;
};

}  // namespace lipsync
