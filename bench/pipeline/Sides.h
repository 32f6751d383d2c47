// The sides the pipeline benchmark compares and the modes it runs them in.
#pragma once

#include <vector>

namespace qvbench {

// Our picture path with one stripe (what every receiver gets that does not
// ask for the multi-thread option) and with two, against what a user would
// pick instead of it.
enum class Side { kOursOneStripe, kOursTwoStripes, kFfmpegDefault, kFfmpegOneThread, kGstreamer };

struct SideInfo {
  Side side;
  const char* name;
  int stripes;  // ours: encoder stripes; anchors: 0
  bool headlineAnchor;
};
const std::vector<SideInfo>& AllSides();
const SideInfo& InfoOf(Side side);

enum class Mode { kMemory1080, kMemory720, kCaptureFast, kCapture60 };
const char* NameOf(Mode mode);
bool IsCapture(Mode mode);

}  // namespace qvbench
