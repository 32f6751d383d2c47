// Memory mode: the pool's pictures through our pipeline, then the same
// pictures through ffmpeg, each to a receiver on loopback.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264Configuration.h"
#include "bench/pipeline/Bench.h"
#include "bench/pipeline/FfmpegRun.h"
#include "bench/pipeline/FramePool.h"
#include "bench/pipeline/LoopbackReceivers.h"
#include "bench/pipeline/OurPipeline.h"
#include "bench/pipeline/ProcessProbe.h"

namespace qvbench {

namespace {

// The encoder's rate for all stripes when the session names none
// (VSVideoEncoderx264::MakeParam), in kbit/s.
constexpr int kEncoderDefaultRateKbit = 5000;
constexpr const char* kPresetBySpeed[] = {"ultrafast", "superfast", "veryfast", "faster"};
constexpr int kDrainLimitMs = 20000;

std::string SizeName(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

bool WaitForFrames(const ReceiverBase& receiver, int frames) {
  const int64_t deadline = NowNs() + static_cast<int64_t>(kDrainLimitMs) * 1000000;
  while (receiver.Frames() < frames && NowNs() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return receiver.Frames() >= frames;
}

void LatencyFigures(const std::vector<int64_t>& handed, const ReceiverBase& receiver, int warmup,
                    const std::string& dumpPath, RunFigures* out) {
  std::vector<double> latencies;
  const int count = std::min<int>(receiver.Frames(), static_cast<int>(handed.size()));
  for (int i = warmup; i < count; ++i) {
    latencies.push_back(static_cast<double>(receiver.Arrivals()[static_cast<size_t>(i)] - handed[static_cast<size_t>(i)]) / 1e6);
  }
  if (!dumpPath.empty()) {
    // One line per picture after the warm-up: its number and latency in ms.
    if (FILE* dump = std::fopen(dumpPath.c_str(), "w")) {
      for (size_t i = 0; i < latencies.size(); ++i) std::fprintf(dump, "%zu %.3f\n", i + static_cast<size_t>(warmup), latencies[i]);
      std::fclose(dump);
    }
  }
  out->latencyP50Ms = Quantile(&latencies, 0.50);
  out->latencyP99Ms = Quantile(&latencies, 0.99);
}

void ThroughputFigures(const ReceiverBase& receiver, int warmup, RunFigures* out) {
  out->frames = receiver.Frames();
  out->fps = ArrivalRate(receiver.Arrivals(), receiver.Frames(), warmup);
  if (out->frames > 0) out->kbitPerFrame = static_cast<double>(receiver.Bytes()) * 8 / 1000 / out->frames;
}

RunFigures RunOurs(const BenchOptions& options, const FramePool& pool, int frames) {
  const int warmup = options.warmupFrames;
  RunFigures figures;
  figures.run = "ours";
  figures.rssEarlyFrame = GrowthEarlyFrame(frames);
  figures.rssLateFrame = frames;
  std::vector<int64_t> handed(static_cast<size_t>(frames), 0);
  GateReceiver receiver(frames);
  RssProbe rss;
  ResetPeakRss();
  receiver.Start();
  const double cpuBefore = ProcessCpuSeconds();
  {
    OurPipeline pipeline(pool.Width(), pool.Height());
    if (!pipeline.Start(receiver.Port())) {
      figures.note = "pipeline did not start";
      return figures;
    }
    for (int i = 0; i < frames; ++i) {
      if (!pipeline.AwaitPace()) break;
      handed[static_cast<size_t>(i)] = NowNs();
      if (!pipeline.Feed(pool.Frame(i))) break;
      if (i + 1 == figures.rssEarlyFrame) figures.rssEarlyKiB = rss.ResidentKiB();
    }
    figures.rssLateKiB = rss.ResidentKiB();
    if (!WaitForFrames(receiver, frames)) figures.note = "receiver short of pictures";
    pipeline.Stop();
  }
  receiver.Join();
  const double cpu = ProcessCpuSeconds() - cpuBefore - receiver.ThreadCpuSeconds();
  ThroughputFigures(receiver, warmup, &figures);
  const std::string dump = options.dumpLatencies
                               ? options.logDir + "/qv-bench-latency-" + SizeName(pool.Width(), pool.Height()) + ".txt"
                               : std::string();
  LatencyFigures(handed, receiver, warmup, dump, &figures);
  figures.cpuMsPerFrame = cpu * 1000 / frames;
  figures.peakRssMiB = static_cast<double>(PeakRssKiB() - static_cast<long>(pool.TotalBytes() / 1024)) / 1024;
  return figures;
}

std::vector<std::string> FfmpegMemoryArgs(const FramePool& pool, const EncoderSettings& settings, int port) {
  std::vector<std::string> args = {"-hide_banner", "-nostats", "-loglevel", "error",
                                   "-f", "rawvideo", "-pix_fmt", "bgra", "-s", SizeName(pool.Width(), pool.Height()),
                                   "-r", std::to_string(settings.framesPerSecond), "-i", "-"};
  const std::vector<std::string> encoder = FfmpegEncoderArgs(settings);
  args.insert(args.end(), encoder.begin(), encoder.end());
  args.insert(args.end(), {"-f", "h264", "tcp://127.0.0.1:" + std::to_string(port)});
  return args;
}

RunFigures RunFfmpeg(const BenchOptions& options, const FramePool& pool, int frames, const EncoderSettings& settings) {
  RunFigures figures;
  figures.run = "ffmpeg";
  figures.rssEarlyFrame = GrowthEarlyFrame(frames);
  figures.rssLateFrame = frames;
  H264Receiver receiver(frames);
  receiver.Start();
  FfmpegRun ffmpeg;
  const std::string log = options.logDir + "/qv-bench-ffmpeg-" + SizeName(pool.Width(), pool.Height()) + ".log";
  if (!ffmpeg.Start(FfmpegMemoryArgs(pool, settings, receiver.Port()), true, log)) {
    figures.note = "ffmpeg did not start";
    return figures;
  }
  RssProbe rss(ffmpeg.Pid());
  for (int i = 0; i < frames; ++i) {
    if (!ffmpeg.Write(pool.Frame(i), pool.FrameBytes())) break;
    if (i + 1 == figures.rssEarlyFrame) figures.rssEarlyKiB = rss.ResidentKiB();
  }
  figures.rssLateKiB = rss.ResidentKiB();
  ffmpeg.CloseInput();
  if (!ffmpeg.Wait()) figures.note = "ffmpeg failed, see " + log;
  receiver.Join();
  ThroughputFigures(receiver, options.warmupFrames, &figures);
  figures.cpuMsPerFrame = CpuSecondsOf(ffmpeg.Usage()) * 1000 / frames;
  figures.peakRssMiB = static_cast<double>(ffmpeg.Usage().ru_maxrss) / 1024;
  return figures;
}

}  // namespace

EncoderSettings OurEncoderSettings() {
  VSBulletinBoard board;
  tX264Param param{};
  param.vbvMaxBitrate = kEncoderDefaultRateKbit;
  param.vbvBufferSize = 0;
  VSVideoEncoderx264Configuration::Instance()->ApplyTo(&param, static_cast<float>(board.m_RateFactor));
  EncoderSettings settings;
  settings.preset = kPresetBySpeed[std::clamp(param.speed, 0, 3)];
  settings.tune = param.tune == kX264Tune_ZeroLatencyFastDecode ? "zerolatency,fastdecode" : "zerolatency";
  settings.crf = param.rfConstant;
  settings.vbvMaxKbit = param.vbvMaxBitrate;
  // The bridge sets half the maximum rate when no buffer is given.
  settings.vbvBufferKbit = param.vbvBufferSize > 0 ? param.vbvBufferSize : std::max(1, param.vbvMaxBitrate / 2);
  settings.threads = param.nThread;
  return settings;
}

std::vector<std::string> FfmpegEncoderArgs(const EncoderSettings& s) {
  char crf[32];
  std::snprintf(crf, sizeof(crf), "%g", s.crf);
  // The bridge's fixed choices too: sliced threads, no B-frames or look-ahead,
  // Annex-B with the headers before every key frame.
  const std::string params = std::string("crf=") + crf + ":vbv-maxrate=" + std::to_string(s.vbvMaxKbit) +
                             ":vbv-bufsize=" + std::to_string(s.vbvBufferKbit) + ":threads=" + std::to_string(s.threads) +
                             ":sliced-threads=1:bframes=0:rc-lookahead=0:sync-lookahead=0:annexb=1:repeat-headers=1";
  return {"-filter_threads", "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", s.preset,
          "-tune", s.tune, "-threads", std::to_string(s.threads), "-x264-params", params,
          "-flush_packets", "1"};
}

std::string Describe(const EncoderSettings& s) {
  char text[256];
  std::snprintf(text, sizeof(text),
                "x264 preset %s, tune %s, CRF %g capped by VBV max %d kbit/s / buffer %d kbit, %d thread(s) (sliced), "
                "%d fps time base, no B-frames, no look-ahead, Annex-B, headers before every key frame",
                s.preset.c_str(), s.tune.c_str(), s.crf, s.vbvMaxKbit, s.vbvBufferKbit, s.threads, s.framesPerSecond);
  return text;
}

int GrowthEarlyFrame(int frames) { return std::max(1, std::min(1000, frames / 10)); }

double ArrivalRate(const std::vector<int64_t>& arrivals, int count, int warmup) {
  count = std::min<int>(count, static_cast<int>(arrivals.size()));
  if (count - 1 <= warmup) return NAN;
  const double seconds = static_cast<double>(arrivals[static_cast<size_t>(count - 1)] - arrivals[static_cast<size_t>(warmup)]) / 1e9;
  return seconds > 0 ? (count - 1 - warmup) / seconds : NAN;
}

void RunMemoryMode(const BenchOptions& options, int width, int height, int frames, Report* report) {
  std::fprintf(stderr, "memory mode %dx%d, %d frames: preparing pictures\n", width, height, frames);
  const FramePool pool(width, height, options.poolFrames);
  const EncoderSettings settings = OurEncoderSettings();
  std::fprintf(stderr, "  ours...\n");
  RunFigures ours = RunOurs(options, pool, frames);
  std::fprintf(stderr, "  ffmpeg...\n");
  RunFigures theirs = RunFfmpeg(options, pool, frames, settings);
  for (RunFigures* f : {&ours, &theirs}) {
    f->mode = "memory";
    f->size = SizeName(width, height);
  }
  report->AddPair(ours, theirs);
  const double ratio = ours.fps / theirs.fps;
  report->AddTarget("memory " + ours.size + ": ours/ffmpeg frames per second " + Format(ratio, 2) +
                    " (target ≥ 1.20): " + (ratio >= 1.2 ? "met" : "NOT met"));
  if (width == 1920) {
    report->AddTarget("memory 1920x1080, one stripe: p99 latency " + Format(ours.latencyP99Ms, 2) +
                      " ms (target < 12 ms): " + (ours.latencyP99Ms < 12 ? "met" : "NOT met"));
  }
  if (frames >= 10000 && ours.rssEarlyKiB >= 0) {
    const long growth = ours.rssLateKiB - ours.rssEarlyKiB;
    report->AddTarget("memory " + ours.size + ": RSS growth frame " + std::to_string(ours.rssEarlyFrame) + " → " +
                      std::to_string(ours.rssLateFrame) + ": " + std::to_string(growth) +
                      " KiB (target: none): " + (growth <= 0 ? "met" : "NOT met"));
  }
}

}  // namespace qvbench
