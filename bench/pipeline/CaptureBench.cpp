// Capture mode: the painted 1920x1080 screen of the private X server,
// grabbed by each side as fast as it can or at a set rate, encoded at the
// same settings and sent to a receiver on loopback.
#include <cstdio>
#include <memory>

#include "bench/pipeline/Anchors.h"
#include "bench/pipeline/Bench.h"
#include "bench/pipeline/CaptureScreen.h"
#include "bench/pipeline/ChildProcess.h"
#include "bench/pipeline/LoopbackReceivers.h"
#include "bench/pipeline/OurCapture.h"
#include "bench/pipeline/ProcessProbe.h"
#include "bench/pipeline/RunSupport.h"

namespace qvbench {

namespace {

// Receivers are started first, because the capture is handed their ports. The capture then runs
// until the receivers have their pictures, and the figures are worked out only after everything
// has stopped.
RunFigures RunOursCapture(const RunContext& run, CaptureScreen& screen, const ReferenceLuma& reference, int frames,
                          int rate) {
  RunFigures figures = StartFigures(run);
  // NAN marks a run without a set rate, so that 0 is not taken for a rate that was asked.
  figures.askedRate = rate > 0 ? rate : NAN;
  const int stripes = InfoOf(run.side).stripes;
  std::vector<std::unique_ptr<GateReceiver>> receivers;
  std::vector<int> ports;
  for (int i = 0; i < stripes; ++i) {
    receivers.push_back(std::make_unique<GateReceiver>(frames, i == 0, StripeStreamPath(run.FilePrefix(), i)));
    receivers.back()->Start();
    ports.push_back(receivers.back()->Port());
  }
  // All our runs share this process, so without the reset the peak of an earlier run would remain
  // and hide this one's.
  ResetPeakRss();
  // Both CPU readings are running totals; only the difference to the readings after the run
  // counts.
  const double cpuBefore = ProcessCpuSeconds();
  const double serverBefore = OtherProcessCpuSeconds(screen.ServerPid());
  std::vector<int64_t> starts;
  {
    // Room for the grabs of the pictures still on their way when the run
    // is stopped.
    OurCapture capture(CaptureScreen::kWidth, CaptureScreen::kHeight, stripes, SidesRate(*run.options, run.mode),
                       frames + 64);
    if (!capture.Start(ports)) {
      figures.note = "pipeline did not start";
      return figures;
    }
    for (auto& receiver : receivers) {
      // A receiver that falls short leaves a note, but the run goes on and the figures are made
      // from what arrived.
      if (!WaitForFrames(*receiver, frames)) figures.note = "receiver short of pictures";
    }
    capture.Stop();
    // Taken after the stop and kept outside the block, because the reader goes away with the
    // capture at the closing brace.
    starts = capture.Reader().Starts();
  }
  for (auto& receiver : receivers) receiver->Join();
  // The receivers' threads belong to this process but not to our picture path, so their share
  // comes off. With 3.6 s in all, 0.6 s of it the receivers', and 600 pictures, 3.0 * 1000 / 600
  // gives 5 ms a picture.
  const double cpu = ProcessCpuSeconds() - cpuBefore - ReceiversCpuSeconds(receivers);
  const double serverCpu = OtherProcessCpuSeconds(screen.ServerPid()) - serverBefore;
  // A picture counts as arrived when its last stripe has, so with two stripes the later one
  // decides.
  const std::vector<int64_t> arrivals = LastStripeArrivals(receivers);
  ThroughputFigures(arrivals, static_cast<int>(arrivals.size()), TotalBytes(receivers), run.options->warmupFrames,
                    &figures);
  LatencyFigures(run, starts, arrivals, &figures);
  // Every picture that arrived was grabbed, converted and encoded.
  figures.cpuMsPerFrame = figures.frames > 0 ? cpu * 1000 / figures.frames : NAN;
  figures.xServerCpuMsPerFrame = figures.frames > 0 ? serverCpu * 1000 / figures.frames : NAN;
  figures.peakRssMiB = static_cast<double>(PeakRssKiB() - run.ownDataKiB) / 1024;
  // Comes after the CPU and peak memory readings, so decoding the streams is not charged to the
  // run.
  MeasureStreams(run, StripeStreamPaths(run.FilePrefix(), stripes), reference, &figures);
  return figures;
}

// The same measurement around a child process with a single stream. No latency is worked out,
// since the stream cannot be matched to the moments of the grabs.
RunFigures RunAnchorCapture(const RunContext& run, CaptureScreen& screen, const ReferenceLuma& reference, int frames,
                            int rate) {
  RunFigures figures = StartFigures(run);
  figures.askedRate = rate > 0 ? rate : NAN;
  const std::string stream = StripeStreamPath(run.FilePrefix(), 0);
  H264Receiver receiver(frames, stream);
  receiver.Start();
  const double serverBefore = OtherProcessCpuSeconds(screen.ServerPid());
  ChildProcess anchor;
  const std::vector<std::string> command =
      AnchorCaptureCommand(run.side, OurEncoderSettings(), screen.Display(), CaptureScreen::kWidth,
                           CaptureScreen::kHeight, frames, rate, receiver.Port());
  const std::string log = run.FilePrefix() + ".log";
  if (!anchor.Start(command, false, log)) {
    figures.note = "did not start";
    return figures;
  }
  // The child's usage is read only after this wait, which collects it. A child that fails still
  // gets figures from the pictures that came through.
  if (!anchor.Wait()) figures.note = "failed, see " + log;
  receiver.Join();
  const double serverCpu = OtherProcessCpuSeconds(screen.ServerPid()) - serverBefore;
  ThroughputFigures(receiver.Arrivals(), receiver.Frames(), receiver.Bytes(), run.options->warmupFrames, &figures);
  // The usage covers the child alone, so no receiver time has to be taken off as for ours.
  figures.cpuMsPerFrame = figures.frames > 0 ? CpuSecondsOf(anchor.Usage()) * 1000 / figures.frames : NAN;
  figures.xServerCpuMsPerFrame = figures.frames > 0 ? serverCpu * 1000 / figures.frames : NAN;
  // Linux gives ru_maxrss in KiB, hence the single division. The benchmark's pictures are not
  // subtracted, as they are in this process and not in the child.
  figures.peakRssMiB = static_cast<double>(anchor.Usage().ru_maxrss) / 1024;
  MeasureStreams(run, {stream}, reference, &figures);
  return figures;
}

}  // namespace

RunFigures RunCapture(const RunContext& run, CaptureScreen& screen, const ReferenceLuma& reference, int frames,
                      int rate) {
  std::fprintf(stderr, "  %s, %s, %d pictures\n", NameOf(run.mode), InfoOf(run.side).name, frames);
  // The painter gets as many pictures as there are references, so that each number painted as a
  // marker has a reference to be compared with. It is started anew for each run and stopped after
  // it.
  if (!screen.StartPainting(run.options->painterRate, reference.Count())) {
    RunFigures figures = StartFigures(run);
    figures.note = "no painter";
    return figures;
  }
  // A side with stripes is run through our own pipeline; one with none is run as a command line.
  RunFigures figures = InfoOf(run.side).stripes > 0 ? RunOursCapture(run, screen, reference, frames, rate)
                                                    : RunAnchorCapture(run, screen, reference, frames, rate);
  screen.StopPainting();
  return figures;
}

}  // namespace qvbench
