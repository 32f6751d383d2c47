/*
 * Reads the steady clock in milliseconds, as 64 bits or cut to the low 32.
 */
#include "base/TimeUtils.h"

#include <chrono>

namespace talk_base {

int64_t TimeMillis64() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint32_t Time() { return static_cast<uint32_t>(TimeMillis64()); }

// Unsigned addition wraps: 4294967290 plus 10 gives 4.
uint32_t TimeAfter(int32_t elapsed) { return Time() + static_cast<uint32_t>(elapsed); }

}  // namespace talk_base
