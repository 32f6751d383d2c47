// qv_bench_pipeline: our picture path against ffmpeg on the same pictures,
// printed as one markdown table. See bench/README.md.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/LogMessage.h"
#include "base/Thread.h"
#include "bench/pipeline/Bench.h"
#include "bench/pipeline/FfmpegRun.h"

namespace {

void PrintUsage() {
  std::fprintf(stderr,
               "usage: qv_bench_pipeline [--frames-1080 N] [--frames-720 N] [--capture-frames N]\n"
               "         [--warmup N] [--pool N] [--memory-only | --capture-only] [--xorg] [--log-dir DIR] [--dump-latencies]\n");
}

bool ParseOptions(int argc, char** argv, qvbench::BenchOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const bool hasValue = i + 1 < argc;
    auto number = [&](int* into) {
      if (!hasValue) return false;
      *into = std::atoi(argv[++i]);
      return *into >= 0;
    };
    if (name == "--frames-1080") {
      if (!number(&options->frames1080)) return false;
    } else if (name == "--frames-720") {
      if (!number(&options->frames720)) return false;
    } else if (name == "--capture-frames") {
      if (!number(&options->captureFrames)) return false;
    } else if (name == "--warmup") {
      if (!number(&options->warmupFrames)) return false;
    } else if (name == "--pool") {
      if (!number(&options->poolFrames)) return false;
    } else if (name == "--memory-only") {
      options->captureMode = false;
    } else if (name == "--capture-only") {
      options->memoryMode = false;
    } else if (name == "--dump-latencies") {
      options->dumpLatencies = true;
    } else if (name == "--xorg") {
      options->useXorg = true;
    } else if (name == "--log-dir" && hasValue) {
      options->logDir = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

void AddSettings(const qvbench::BenchOptions& options, qvbench::Report* report) {
  const qvbench::EncoderSettings settings = qvbench::OurEncoderSettings();
  report->AddSetting("encoder (both): " + qvbench::Describe(settings) + "; ours one stripe");
  std::vector<std::string> memoryArgs = {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", "WxH", "-r",
                                         std::to_string(settings.framesPerSecond), "-i", "-"};
  const std::vector<std::string> encoder = qvbench::FfmpegEncoderArgs(settings);
  memoryArgs.insert(memoryArgs.end(), encoder.begin(), encoder.end());
  memoryArgs.insert(memoryArgs.end(), {"-f", "h264", "tcp://127.0.0.1:PORT"});
  report->AddSetting("memory, ffmpeg: `" + qvbench::FfmpegRun::CommandLine(memoryArgs) + "`");
  report->AddSetting("memory, ours: VSP_Filter_IPP → VideoStream_Encoder_Video_x264 (QVx264Bridge.so) → "
                     "VSStreamingGate → loopback receiver sending a pace word 00 00 18 66 before every picture");
  report->AddSetting("pictures: " + std::to_string(options.poolFrames) +
                     " BGRA pictures made before timing (gradient desktop, a panel of scrolling text-like detail), "
                     "fed in turn, unthrottled");
  report->AddSetting("fps: pictures arriving at the receiver per second after the first " +
                     std::to_string(options.warmupFrames) +
                     " (ffmpeg: arrival of each picture's first slice in its byte stream)");
  report->AddSetting("latency (ours): hand-in (memory) or start of the grab (capture) to the picture's last byte "
                     "at the receiver, one monotonic clock; ffmpeg: n/a (its stream carries no picture boundaries "
                     "or time stamps we could match to a hand-in)");
  report->AddSetting("CPU: ours = getrusage of this process minus the receiver thread's CPU; ffmpeg = wait4 "
                     "rusage of the child; both include start-up; X server CPU from /proc/<pid>/stat");
  report->AddSetting("peak RSS: ours = VmHWM (reset before the run) minus the picture pool; ffmpeg = ru_maxrss");
  report->AddSetting("RSS growth: resident KiB at picture a and at the last picture b (/proc/.../statm)");
}

}  // namespace

int main(int argc, char** argv) {
  qvbench::BenchOptions options;
  if (!ParseOptions(argc, argv, &options)) {
    PrintUsage();
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  talk_base::LogMessage::LogToDebug(talk_base::LS_WARNING);
  talk_base::ThreadManager::WrapCurrentThread();
  qvbench::Report report;
  AddSettings(options, &report);
  if (options.memoryMode) {
    if (options.frames1080 > 0) qvbench::RunMemoryMode(options, 1920, 1080, options.frames1080, &report);
    if (options.frames720 > 0) qvbench::RunMemoryMode(options, 1280, 720, options.frames720, &report);
  }
  if (options.captureMode && options.captureFrames > 0) qvbench::RunCaptureMode(options, &report);
  report.Print();
  return 0;
}
