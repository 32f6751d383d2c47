// The pipeline benchmark: the sides it compares, the modes it runs them in,
// and what the runs share.
#pragma once

#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSPictureRate.h"
#include "bench/pipeline/FramePool.h"
#include "bridges/QVx264Bridge/QVx264Bridge.h"
#include "bench/pipeline/PictureQuality.h"
#include "bench/pipeline/Report.h"
#include "bench/pipeline/Sides.h"

namespace qvbench {

struct BenchOptions {
  int repetitions = 3;
  int memoryFrames = 600;    // pictures per run from memory
  int captureFrames = 600;   // pictures per run grabbed
  int flatFrames = 10000;    // ours, one stripe, 1080p from memory: the memory-growth run
  int warmupFrames = 30;     // left out of the rate and the latency
  int captureRate = 60;      // pictures a second asked of the capture in the paced mode
  int painterRate = 60;      // pictures a second the painter puts on the screen
  int threads = 0;           // > 0: our encoder's thread option is set to it
  std::vector<Mode> modes = {Mode::kMemory1080, Mode::kMemory1080Smaller15, Mode::kMemory1080Smaller2,
                             Mode::kMemory720,  Mode::kCaptureFast,          Mode::kCapture60};
  std::vector<Side> sides = {Side::kOursOneStripe,     Side::kOursTwoStripes, Side::kCeiling,
                             Side::kFfmpegDefault,     Side::kFfmpegFourThreads, Side::kFfmpegOneThread,
                             Side::kGstreamer};
  bool anchorsFromPipe = false;  // from memory the anchors read a pipe, not the pool's files
  bool useXorg = false;      // Xorg with the dummy driver instead of Xvfb
  bool keepStreams = false;  // keep every side's H.264 stream in the log folder
  bool dumpLatencies = false;  // ours: every picture's latency into the log folder
  std::string logDir = "/tmp/qv-bench";
};

// The encoder settings our bridge gets by default (no bit rate from the
// session), read from the encoder's own configuration; the anchors are given
// the same rate control.
struct EncoderSettings {
  std::string preset;
  std::string tune;
  float crf = 0;
  int vbvMaxKbit = 0;     // for the whole picture
  int vbvBufferKbit = 0;  // for the whole picture
  // The notional rate of the runs whose pictures come as fast as a side
  // takes them (from memory, grabbing as fast as possible): the VBV is a
  // rate, so every side must share it out over the same pictures a second.
  int framesPerSecond = 30;
};
EncoderSettings OurEncoderSettings();
// What our encoder stage gives its bridge for one stripe of `width` x
// `height` when the session names no bit rate, in a play of `rate`.
tX264Param OurEncoderParam(int width, int height, const VSPictureRate& rate);
std::string Describe(const EncoderSettings& settings);

// The picture rate every side's encoder is given in `mode`: the capture's
// rate when paced, else the settings' notional one. Ours holds a paced rate
// itself; an unpaced play of ours states the notional rate as not fixed.
VSPictureRate SidesRate(const BenchOptions& options, Mode mode);

// What one run needs to know beyond the options.
struct RunContext {
  const BenchOptions* options;
  int repetition;  // 1-based; 0 for the memory-growth run
  Mode mode;
  Side side;
  // The benchmark's own pictures (pools, reference planes), resident in this
  // process but no part of our picture path's memory.
  long ownDataKiB;
  // Where this run's streams and messages go: "<logDir>/r<rep>-<mode>-<side>".
  std::string FilePrefix() const;
};

// From memory: the pool's pictures, unthrottled, to a receiver on loopback.
// `measureGrowth`: resident memory is sampled early and at the end, and no
// stream is kept.
RunFigures RunMemory(const RunContext& run, const FramePool& pool, const ReferenceLuma& reference, int frames,
                     bool measureGrowth);
// Grabbing the painted screen of a private X server, as fast as possible
// (`rate` 0) or at `rate` pictures a second.
class CaptureScreen;
RunFigures RunCapture(const RunContext& run, CaptureScreen& screen, const ReferenceLuma& reference, int frames,
                      int rate);

// Pictures per second from arrival stamps, leaving out the first `warmup`.
double ArrivalRate(const std::vector<int64_t>& arrivals, int count, int warmup);
// The first picture of a run whose memory growth is reported.
int GrowthEarlyFrame(int frames);

}  // namespace qvbench
