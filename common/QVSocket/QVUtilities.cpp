/*
 * Provides 32-bit clock arithmetic that wraps, picture fitting and centring, and a processor
 * count, with no state shared between calls.
 */
#include "common/QVSocket/QVUtilities.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

// At 4294968 s and 5000000 ns the full count 4294968005 exceeds 32 bits and wraps to 709.
int32_t TimeMsFromClock(int64_t seconds, long nanoseconds) {
  // Unsigned arithmetic wraps by definition; the signed result is the same
  // bit pattern.
  const uint32_t ms =
      static_cast<uint32_t>(seconds) * 1000u + static_cast<uint32_t>(nanoseconds / 1000000);
  return static_cast<int32_t>(ms);
}

int32_t GetTimeMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return TimeMsFromClock(now.tv_sec, now.tv_nsec);
}

int32_t TimeDiffMs(int32_t later, int32_t earlier) {
  // From 2147483647 to -2147483648 this gives 1. The real distance must stay below 2^31 ms, about
  // 24 days, or the sign flips.
  return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

void FitSizeKeepAspect(int srcW, int srcH, int boxW, int boxH, int* outW, int* outH) {
  *outW = boxW;
  if (srcW == 0 || srcH == 0) {
    *outH = boxH;
    return;
  }
  if (srcW == boxW && srcH == boxH) {
    *outH = srcH;
    return;
  }
  const float height =
      static_cast<float>(boxW) * static_cast<float>(srcH) / static_cast<float>(srcW) + 0.5f;
  // A height beyond the range of int exceeds any box (and may not be
  // converted).
  const bool representable = height > -2147483648.0f && height < 2147483648.0f;
  *outH = representable ? static_cast<int>(height) : INT_MAX;
  // 1920x1080 in a 640x640 box ends here as 640x360. 1080x1920 in 640x480 would need height 1138,
  // so the height becomes 480 and the width 270.
  if (*outH <= boxH) return;
  *outH = boxH;
  *outW = static_cast<int>(
      static_cast<float>(srcW) * static_cast<float>(boxH) / static_cast<float>(srcH) + 0.5f);
}

void CenterOffsets(int w, int h, int boxW, int boxH, int* x, int* y) {
  *x = 0;
  *y = 0;
  // An odd spare pixel goes to the right or bottom, as the halving truncates.
  if (w == boxW && h == boxH) return;
  if (w == boxW) {
    *y = (boxH - h) / 2;
  } else {
    *x = (boxW - w) / 2;
  }
}

int GetCpuCount() {
  // Grows the set until it holds every processor the kernel knows of.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const int result = sched_getaffinity(0, bytes, set);
    const int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
    // Read errno before CPU_FREE, which may change it.
    const bool too_small = result != 0 && errno == EINVAL;
    CPU_FREE(set);
    if (count > 0) return count;
    if (!too_small) break;
  }
  // This fallback counts online processors and ignores affinity.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}
