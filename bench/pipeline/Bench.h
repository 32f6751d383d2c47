// The two modes of the pipeline benchmark and what they share.
#pragma once

#include <string>
#include <vector>

#include "bench/pipeline/Report.h"

namespace qvbench {

struct BenchOptions {
  int frames1080 = 1500;
  int frames720 = 10000;
  int captureFrames = 600;
  int warmupFrames = 30;  // left out of frames per second and latency
  int poolFrames = 16;
  bool memoryMode = true;
  bool captureMode = true;
  bool useXorg = false;   // Xorg with the dummy driver instead of Xvfb
  std::string logDir = "/tmp";
  bool dumpLatencies = false;  // each picture's latency into the log folder
};

// The encoder settings our bridge gets by default (one stripe, no bit rate
// from the session), read from the encoder's own configuration, and the same
// settings as ffmpeg options.
struct EncoderSettings {
  std::string preset;
  std::string tune;
  float crf = 0;
  int vbvMaxKbit = 0;
  int vbvBufferKbit = 0;
  int threads = 0;
  int framesPerSecond = 30;
};
EncoderSettings OurEncoderSettings();
// "-preset P -tune T -x264-params ..." and the rest that pins ffmpeg to them.
std::vector<std::string> FfmpegEncoderArgs(const EncoderSettings& settings);
std::string Describe(const EncoderSettings& settings);

// The first picture of a run whose growth is reported, and the last.
int GrowthEarlyFrame(int frames);

void RunMemoryMode(const BenchOptions& options, int width, int height, int frames, Report* report);
void RunCaptureMode(const BenchOptions& options, Report* report);

// Frames per second from arrival stamps, leaving out the first `warmup`.
double ArrivalRate(const std::vector<int64_t>& arrivals, int count, int warmup);

}  // namespace qvbench
