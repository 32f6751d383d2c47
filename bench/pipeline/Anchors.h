// The command lines of the anchors: what a user would run instead of our
// sender, given the same pictures and the same rate control as our encoder
// (x264 preset and tune, constant quality capped by the same VBV, shared out
// over the same pictures a second: the notional rate, or the paced capture's),
// each side's threading left as it comes unless the side is one of ffmpeg's
// set threadings (one thread, four). Every side converts with the BT.601
// matrix into limited range, as ours does, so that the quality figures
// compare alike.
#pragma once

#include <string>
#include <vector>

#include "bench/pipeline/Bench.h"
#include "bench/pipeline/PoolFiles.h"

namespace qvbench {

// BGRA pictures of `width` x `height` from `input` (standard input or the
// pool's files), H.264 to 127.0.0.1:`port`.
std::vector<std::string> AnchorMemoryCommand(Side side, const EncoderSettings& settings, int width, int height,
                                             const MemoryInput& input, int port);
// `frames` pictures grabbed from `display` at `rate` a second and stamped at
// it (0: as fast as the grabber goes, stamped at the settings' notional
// rate), H.264 to 127.0.0.1:`port`.
std::vector<std::string> AnchorCaptureCommand(Side side, const EncoderSettings& settings, const std::string& display,
                                              int width, int height, int frames, int rate, int port);

}  // namespace qvbench
