// From memory: the pool's pictures, unthrottled, through each side to a
// receiver on loopback.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264Configuration.h"
#include "bench/pipeline/Anchors.h"
#include "bench/pipeline/Bench.h"
#include "bench/pipeline/CeilingEncoder.h"
#include "bench/pipeline/ChildProcess.h"
#include "bench/pipeline/LoopbackReceivers.h"
#include "bench/pipeline/OurPipeline.h"
#include "bench/pipeline/PoolFiles.h"
#include "bench/pipeline/ProcessProbe.h"
#include "bench/pipeline/RunSupport.h"

namespace qvbench {

namespace {

// The encoder's rate for all stripes when the session names none
// (VSVideoEncoderx264::MakeParam), in kbit/s.
constexpr int kEncoderDefaultRateKbit = 5000;
// Indexed by the encoder parameter `speed`, 0 to 3; the order must match the bridge's meaning of
// these numbers.
constexpr const char* kPresetBySpeed[] = {"ultrafast", "superfast", "veryfast", "faster"};

std::vector<std::unique_ptr<GateReceiver>> MakeGateReceivers(int stripes, int frames, const std::string& dumpPrefix,
                                                             uint32_t firstPaceWord) {
  std::vector<std::unique_ptr<GateReceiver>> receivers;
  for (int i = 0; i < stripes; ++i) {
    const std::string dump = dumpPrefix.empty() ? std::string() : StripeStreamPath(dumpPrefix, i);
    // Only the first stripe's receiver sends pace words. The others are given the first word too
    // but do not send it.
    receivers.push_back(std::make_unique<GateReceiver>(frames, i == 0, dump, firstPaceWord));
  }
  return receivers;
}

// Feeds the pool through our pipeline inside this process, with one receiver thread per stripe.
// The CPU time and peak memory are therefore those of the whole process, from which the receivers'
// CPU time and the benchmark's own data are taken off. With measureGrowth it also samples resident
// memory along the way and leaves out the stream measurements.
RunFigures RunOursFromMemory(const RunContext& run, const FramePool& pool, const ReferenceLuma& reference, int frames,
                             bool measureGrowth) {
  RunFigures figures = StartFigures(run);
  const int stripes = InfoOf(run.side).stripes;
  // The growth run keeps no stream: ten thousand pictures are not measured.
  const std::string dumpPrefix = measureGrowth ? std::string() : run.FilePrefix();
  std::vector<std::unique_ptr<GateReceiver>> receivers = MakeGateReceivers(stripes, frames, dumpPrefix, FirstPaceWordOf(run.mode));
  if (measureGrowth) {
    figures.rssEarlyFrame = GrowthEarlyFrame(frames);
    figures.rssLateFrame = frames;
  }
  // About ten samples per run: 10000 pictures give one every 1000. The minimum of 1 keeps runs of
  // under ten pictures from dividing by zero.
  const int sampleEvery = std::max(1, frames / 10);
  // Sampling allocates nothing while the pictures go.
  if (measureGrowth) figures.rssSamplesKiB.reserve(static_cast<size_t>(frames / sampleEvery + 1));
  // Sized before the run so that noting a time allocates nothing; pictures that were not reached
  // keep 0.
  std::vector<int64_t> handed(static_cast<size_t>(frames), 0);
  std::vector<int> ports;
  for (auto& receiver : receivers) {
    receiver->Start();
    // Ports are collected in stripe order, so receiver 0, the one that paces, gets the first
    // stripe.
    ports.push_back(receiver->Port());
  }
  RssProbe rss;
  // Reset after the receivers and arrays exist and before the pipeline does, so that the peak read
  // at the end belongs to this run.
  ResetPeakRss();
  const double cpuBefore = ProcessCpuSeconds();
  {
    OurPipeline pipeline(pool.Width(), pool.Height(), stripes, SidesRate(*run.options, run.mode));
    if (!pipeline.Start(ports)) {
      figures.note = "pipeline did not start";
      return figures;
    }
    for (int i = 0; i < frames; ++i) {
      if (!pipeline.AwaitPace()) break;
      // Taken after the wait for the pace, so that time spent waiting for permission does not
      // count as latency.
      handed[static_cast<size_t>(i)] = NowNs();
      if (!pipeline.Feed(pool.Frame(i))) break;
      if (measureGrowth && i + 1 == figures.rssEarlyFrame) figures.rssEarlyKiB = rss.ResidentKiB();
      if (measureGrowth && (i + 1) % sampleEvery == 0) figures.rssSamplesKiB.push_back(rss.ResidentKiB());
    }
    if (measureGrowth) figures.rssLateKiB = rss.ResidentKiB();
    for (auto& receiver : receivers) {
      // Pictures may still be on their way after the last Feed, so the receivers are waited for
      // before the pipeline stops. A shortfall is only noted; the figures are still worked out
      // from what arrived.
      if (!WaitForFrames(*receiver, frames)) figures.note = "receiver short of pictures";
    }
    pipeline.Stop();
  }
  // Join must come before the CPU calculation, because a receiver stores its thread's CPU time
  // when it ends.
  for (auto& receiver : receivers) receiver->Join();
  // The receivers run in this process but are not part of the pipeline's cost.
  const double cpu = ProcessCpuSeconds() - cpuBefore - ReceiversCpuSeconds(receivers);
  const std::vector<int64_t> arrivals = LastStripeArrivals(receivers);
  ThroughputFigures(arrivals, static_cast<int>(arrivals.size()), TotalBytes(receivers), run.options->warmupFrames,
                    &figures);
  LatencyFigures(run, handed, arrivals, &figures);
  // Seconds to milliseconds, per picture asked for: 3 s over 600 pictures is 5 ms.
  figures.cpuMsPerFrame = cpu * 1000 / frames;
  figures.peakRssMiB = static_cast<double>(PeakRssKiB() - run.ownDataKiB) / 1024;
  if (!dumpPrefix.empty()) MeasureStreams(run, StripeStreamPaths(dumpPrefix, stripes), reference, &figures);
  return figures;
}

// Runs an anchor's encoder as a child process that sends its stream to an H264Receiver. The child
// reads the pictures either from files written beforehand or from its standard input. Its CPU time
// and peak memory come from the child's own resource use, so nothing of this process has to be
// subtracted.
RunFigures RunAnchorFromMemory(const RunContext& run, const FramePool& pool, const ReferenceLuma& reference,
                               int frames) {
  RunFigures figures = StartFigures(run);
  const bool fromPipe = run.options->anchorsFromPipe;
  // Declared at function level, so that it outlives the child that reads the files.
  std::unique_ptr<PoolFiles> files;
  if (!fromPipe) {
    files = std::make_unique<PoolFiles>(pool, run.options->logDir);
    if (!files->Written()) {
      figures.note = "pictures not written";
      return figures;
    }
  }
  const MemoryInput input = files ? files->Input(frames) : MemoryInput{};
  const std::string stream = StripeStreamPath(run.FilePrefix(), 0);
  H264Receiver receiver(frames, stream);
  receiver.Start();
  ChildProcess anchor;
  const std::vector<std::string> command =
      AnchorMemoryCommand(run.side, OurEncoderSettings(), pool.Width(), pool.Height(), input, receiver.Port());
  const std::string log = run.FilePrefix() + ".log";
  if (!anchor.Start(command, fromPipe, log)) {
    figures.note = "did not start";
    return figures;
  }
  for (int i = 0; fromPipe && i < frames; ++i) {
    // A failed write means the child stopped reading; the loop ends and Wait below tells whether
    // the child failed.
    if (!anchor.Write(pool.Frame(i), pool.FrameBytes())) break;
  }
  // A child that reads to the end of its input would not finish while the pipe is open, and Wait
  // would then block.
  if (fromPipe) anchor.CloseInput();
  if (!anchor.Wait()) figures.note = "failed, see " + log;
  // The child's end closes its connection, which lets the receiver finish. If the child did not
  // connect, the receiver gives up after its accept timeout.
  receiver.Join();
  ThroughputFigures(receiver.Arrivals(), receiver.Frames(), receiver.Bytes(), run.options->warmupFrames, &figures);
  // Usage is filled in by Wait, so it is read only after that.
  figures.cpuMsPerFrame = CpuSecondsOf(anchor.Usage()) * 1000 / frames;
  // Linux gives ru_maxrss in KiB, hence a single division for MiB.
  figures.peakRssMiB = static_cast<double>(anchor.Usage().ru_maxrss) / 1024;
  MeasureStreams(run, {stream}, reference, &figures);
  return figures;
}

RunFigures RunCeilingFromMemory(const RunContext& run, const FramePool& pool, const ReferenceLuma& reference,
                                int frames) {
  RunFigures figures = StartFigures(run);
  // Converted before the CPU clock is read, at the reference's size, which may be smaller than the
  // pool's.
  ReadyPlanes planes(pool, reference.Width(), reference.Height());
  const std::string stream = StripeStreamPath(run.FilePrefix(), 0);
  H264Receiver receiver(frames, stream);
  receiver.Start();
  ResetPeakRss();
  const double cpuBefore = ProcessCpuSeconds();
  {
    // The inner scope closes the encoder's socket at its end. Without that the receiver would see
    // no end of stream and the Join below would wait on.
    CeilingEncoder encoder;
    if (!encoder.Open(reference.Width(), reference.Height(), SidesRate(*run.options, run.mode), receiver.Port())) {
      figures.note = "encoder did not open";
      return figures;
    }
    for (int i = 0; i < frames; ++i) {
      if (!encoder.Encode(planes.Picture(i))) {
        figures.note = "encoding failed";
        break;
      }
    }
  }
  receiver.Join();
  const double cpu = ProcessCpuSeconds() - cpuBefore - receiver.ThreadCpuSeconds();
  ThroughputFigures(receiver.Arrivals(), receiver.Frames(), receiver.Bytes(), run.options->warmupFrames, &figures);
  figures.cpuMsPerFrame = cpu * 1000 / frames;
  // The ready planes sit in this process during the run but are not the encoder's memory. Ten
  // pictures of 1920x1080 account for about 29.7 MiB.
  figures.peakRssMiB = static_cast<double>(PeakRssKiB() - run.ownDataKiB) / 1024 - planes.TotalBytes() / 1048576.0;
  MeasureStreams(run, {stream}, reference, &figures);
  return figures;
}

}  // namespace

// Builds the parameters for one encoder instance from a fresh bulletin board's rate factor and the
// shared configuration. Both the ceiling encoder and the settings handed to the anchors start from
// here, so a change affects every side compared with ours.
tX264Param OurEncoderParam(int width, int height, const VSPictureRate& rate) {
  VSBulletinBoard board;
  tX264Param param{};
  param.width = width;
  param.height = height;
  param.frameRateNum = rate.PerSecond();
  param.vbvMaxBitrate = kEncoderDefaultRateKbit;
  param.vbvBufferSize = 0;
  VSVideoEncoderx264Configuration::Instance()->ApplyTo(&param, static_cast<float>(board.m_RateFactor));
  // An unpaced rate is marked as not fixed, because pictures then come as fast as they are taken.
  if (!rate.IsPaced()) param.flags |= kX264Flag_RateNotFixed;
  return param;
}

// Translates our numeric parameters into the names and numbers used for an anchor's command line
// and for the report. framesPerSecond is not set here and keeps the value EncoderSettings starts
// with, which SidesRate relies on.
EncoderSettings OurEncoderSettings() {
  // The rate plays no part in what is read here.
  const tX264Param param = OurEncoderParam(0, 0, VSPictureRate());
  EncoderSettings settings;
  // The clamp keeps the index inside the table: speed 2 gives "veryfast", and anything above 3
  // gives "faster".
  settings.preset = kPresetBySpeed[std::clamp(param.speed, 0, 3)];
  settings.tune = param.tune == kX264Tune_ZeroLatencyFastDecode ? "zerolatency,fastdecode" : "zerolatency";
  settings.crf = param.rfConstant;
  settings.vbvMaxKbit = param.vbvMaxBitrate;
  // The bridge sets half the maximum rate when no buffer is given.
  settings.vbvBufferKbit = param.vbvBufferSize > 0 ? param.vbvBufferSize : std::max(1, param.vbvMaxBitrate / 2);
  return settings;
}

VSPictureRate SidesRate(const BenchOptions& options, Mode mode) {
  // Only kCapture60 has a fixed rate; the other modes use the default picture rate as an unpaced
  // one.
  if (mode == Mode::kCapture60) return VSPictureRate::Paced(options.captureRate);
  return VSPictureRate::Unpaced(OurEncoderSettings().framesPerSecond);
}

std::string Describe(const EncoderSettings& s) {
  char text[512];
  // snprintf cuts a text that is too long to fit the array and still terminates it.
  std::snprintf(text, sizeof(text),
                "x264 preset %s, tune %s, CRF %g capped by VBV max %d kbit/s / buffer %d kbit for the whole picture "
                "(ours: divided among the stripes), no B-frames, no look-ahead; the rate control's picture rate "
                "%d a second from memory and grabbing as fast as possible, the capture's rate when paced",
                s.preset.c_str(), s.tune.c_str(), s.crf, s.vbvMaxKbit, s.vbvBufferKbit, s.framesPerSecond);
  return text;
}

RunFigures RunMemory(const RunContext& run, const FramePool& pool, const ReferenceLuma& reference, int frames,
                     bool measureGrowth) {
  std::fprintf(stderr, "  %s, %s, %d pictures\n", NameOf(run.mode), InfoOf(run.side).name, frames);
  // Sides with stripes are ours and are the only ones to use measureGrowth. The ceiling is tested
  // next, and whatever remains is treated as an anchor.
  if (InfoOf(run.side).stripes > 0) return RunOursFromMemory(run, pool, reference, frames, measureGrowth);
  if (run.side == Side::kCeiling) return RunCeilingFromMemory(run, pool, reference, frames);
  return RunAnchorFromMemory(run, pool, reference, frames);
}

}  // namespace qvbench
