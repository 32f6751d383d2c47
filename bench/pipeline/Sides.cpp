/*
 * Holds the fixed facts about the benchmark's sides and modes: names, stripe counts, which pairs
 * are run, and the size change a mode asks for. `AllSides` is the one table that the side lookups
 * read, and its order is also the order of rows in the report. The size functions both rest on
 * `FirstPaceWordOf`, so a mode's request is defined in one place.
 */
#include "bench/pipeline/Sides.h"

#include "QVVideoStream/VideoStreamProducer/VSPaceWordReader.h"

namespace qvbench {

// The table is built on first use and lives until the program ends, so pointers and references to
// its rows may be kept. A stripe count of 0 marks sides that `SideRunsIn` keeps out of the
// shrinking modes.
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

// A side missing from the table gets the first row, so a new side needs its row here or it will
// carry another's name.
const SideInfo& InfoOf(Side side) {
  for (const SideInfo& info : AllSides()) {
    if (info.side == side) return info;
  }
  return AllSides().front();
}

// The text also ends up in file names through `RunContext::FilePrefix`, so two modes must not
// share one.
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
  if (mode == Mode::kMemory1080Smaller15) return VSPaceWordReader::kOneAndHalf;
  if (mode == Mode::kMemory1080Smaller2) return VSPaceWordReader::kHalf;
  return VSPaceWordReader::kNoChange;
}

// The ceiling is decided first: with 0 stripes the general rule would bar it from the shrinking
// modes, yet it runs in each memory mode.
bool SideRunsIn(Side side, Mode mode) {
  if (side == Side::kCeiling) return !IsCapture(mode);
  return FirstPaceWordOf(mode) == VSPaceWordReader::kNoChange || InfoOf(side).stripes > 0;
}

// Works for a width or a height alike, since the one size is set as both. When `Apply` returns
// false the size comes back unchanged.
int ShrunkSize(int size, Mode mode) {
  tVideoConfig config{};
  config.srcWidth = static_cast<uint32_t>(size);
  config.srcHeight = static_cast<uint32_t>(size);
  if (!VSPaceWordReader::Apply(FirstPaceWordOf(mode), &config)) return size;
  return static_cast<int>(config.dstWidth);
}

}  // namespace qvbench
