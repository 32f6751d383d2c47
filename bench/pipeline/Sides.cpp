#include "bench/pipeline/Sides.h"

namespace qvbench {

const std::vector<SideInfo>& AllSides() {
  // The one-thread ffmpeg is kept as a row of its own; no user runs it, so
  // it is never the anchor of the headline.
  static const std::vector<SideInfo> sides = {
      {Side::kOursOneStripe, "ours, 1 stripe", 1, false},
      {Side::kOursTwoStripes, "ours, 2 stripes", 2, false},
      {Side::kCeiling, "ceiling (our encoder on ready planes)", 0, false},
      {Side::kFfmpegDefault, "ffmpeg, default threading", 0, true},
      {Side::kFfmpegFourThreads, "ffmpeg, 4 threads", 0, true},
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
    case Mode::kMemory1080Smaller15:
      return "memory 1920x1080, asked 1.5x smaller (1280x720)";
    case Mode::kMemory1080Smaller2:
      return "memory 1920x1080, asked 2x smaller (960x540)";
    case Mode::kCaptureFast:
      return "moving screen, as fast as possible";
    case Mode::kCapture60:
      return "moving screen, paced";
  }
  return "";
}

bool IsCapture(Mode mode) { return mode == Mode::kCaptureFast || mode == Mode::kCapture60; }

uint32_t FirstPaceWordOf(Mode mode) {
  // The gate's words: 0x66180000 no change, 0x66180012 1.5 times smaller,
  // 0x66180013 half the size.
  if (mode == Mode::kMemory1080Smaller15) return 0x66180012u;
  if (mode == Mode::kMemory1080Smaller2) return 0x66180013u;
  return 0x66180000u;
}

bool SideRunsIn(Side side, Mode mode) {
  if (side == Side::kCeiling) return !IsCapture(mode);
  return ShrinkOf(mode) == 1.0 || InfoOf(side).stripes > 0;
}

double ShrinkOf(Mode mode) {
  if (mode == Mode::kMemory1080Smaller15) return 1.5;
  if (mode == Mode::kMemory1080Smaller2) return 2.0;
  return 1.0;
}

int ShrunkSize(int size, Mode mode) { return static_cast<int>(size / ShrinkOf(mode)) & ~1; }

}  // namespace qvbench
