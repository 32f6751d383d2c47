// The sides the pipeline benchmark compares and the modes it runs them in.
#pragma once

#include <cstdint>
#include <vector>

namespace qvbench {

// Our picture path with one stripe (what every receiver gets that does not
// ask for the multi-thread option) and with two, against what a user would
// pick instead of it, and against the ceiling: our encoder bridge fed the
// planes our filter makes, made before timing, with our threading.
enum class Side {
  kOursOneStripe,
  kOursTwoStripes,
  kCeiling,
  kFfmpegDefault,
  kFfmpegFourThreads,
  kFfmpegOneThread,
  kGstreamer
};

struct SideInfo {
  Side side;
  const char* name;
  int stripes;  // ours: encoder stripes; the ceiling and the anchors: 0
  bool headlineAnchor;
};
const std::vector<SideInfo>& AllSides();
const SideInfo& InfoOf(Side side);

// The smaller modes feed the 1080p pictures and have our receiver ask, with
// its first pace word, for a picture 1.5 or 2 times smaller.
enum class Mode { kMemory1080, kMemory720, kMemory1080Smaller15, kMemory1080Smaller2, kCaptureFast, kCapture60 };
const char* NameOf(Mode mode);
bool IsCapture(Mode mode);
// The pace word our receiver sends first in `mode`; "no change" in a mode
// at full size.
uint32_t FirstPaceWordOf(Mode mode);
// The anchors are not run in the smaller modes: those compare our smaller
// picture with our full-size one. The ceiling runs from memory only.
bool SideRunsIn(Side side, Mode mode);
// A source size in `mode` as the gate makes it from the mode's first pace
// word: divided, then even.
int ShrunkSize(int size, Mode mode);

}  // namespace qvbench
