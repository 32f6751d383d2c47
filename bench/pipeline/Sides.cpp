#include "bench/pipeline/Sides.h"

namespace qvbench {

const std::vector<SideInfo>& AllSides() {
  // The one-thread ffmpeg is kept as a row of its own; no user runs it, so
  // it is never the anchor of the headline.
  static const std::vector<SideInfo> sides = {
      {Side::kOursOneStripe, "ours, 1 stripe", 1, false},
      {Side::kOursTwoStripes, "ours, 2 stripes", 2, false},
      {Side::kFfmpegDefault, "ffmpeg, default threading", 0, true},
      {Side::kFfmpegOneThread, "ffmpeg, 1 thread", 0, false},
      {Side::kGstreamer, "GStreamer x264enc, default", 0, true},
  };
  return sides;
}

const SideInfo& InfoOf(Side side) {
  for (const SideInfo& info : AllSides()) {
    if (info.side == side) return info;
  }
  return AllSides().front();
}

const char* NameOf(Mode mode) {
  switch (mode) {
    case Mode::kMemory1080:
      return "memory 1920x1080";
    case Mode::kMemory720:
      return "memory 1280x720";
    case Mode::kCaptureFast:
      return "moving screen, as fast as possible";
    case Mode::kCapture60:
      return "moving screen, paced";
  }
  return "";
}

bool IsCapture(Mode mode) { return mode == Mode::kCaptureFast || mode == Mode::kCapture60; }

}  // namespace qvbench
