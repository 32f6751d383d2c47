// Capture mode: a 1920x1080 screen of a private X server grabbed through
// XShm by the display layer's grabber and sent through our pipeline, then
// the same screen grabbed by ffmpeg's x11grab and encoded at the same
// settings. Both grab as fast as they can; the screen shows one of the
// pool's pictures.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "bench/pipeline/Bench.h"
#include "bench/pipeline/FfmpegRun.h"
#include "bench/pipeline/FramePool.h"
#include "bench/pipeline/LoopbackReceivers.h"
#include "bench/pipeline/OurPipeline.h"
#include "bench/pipeline/ProcessProbe.h"
#include "platform/display/X11DisplayServices.h"
#include "tests/support/XServerFixture.h"

namespace qvbench {

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kDrainLimitMs = 20000;

// Puts the picture on the root window, so that there is something to encode.
bool PaintScreen(const std::string& displayName, const FramePool& pool) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                               const_cast<char*>(reinterpret_cast<const char*>(pool.Frame(0))), kWidth, kHeight, 32,
                               kWidth * 4);
  const GC gc = XCreateGC(display, root, 0, nullptr);
  XPutImage(display, root, gc, image, 0, 0, 0, 0, kWidth, kHeight);
  XSync(display, False);
  image->data = nullptr;  // the pool's, not X's to free
  XDestroyImage(image);
  XFreeGC(display, gc);
  // Closing the connection would paint the root window back: leave it to
  // the server's end.
  return true;
}

bool WaitForFrames(const ReceiverBase& receiver, int frames) {
  const int64_t deadline = NowNs() + static_cast<int64_t>(kDrainLimitMs) * 1000000;
  while (receiver.Frames() < frames && NowNs() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return receiver.Frames() >= frames;
}

void Throughput(const ReceiverBase& receiver, int warmup, RunFigures* out) {
  out->frames = receiver.Frames();
  out->fps = ArrivalRate(receiver.Arrivals(), receiver.Frames(), warmup);
  if (out->frames > 0) out->kbitPerFrame = static_cast<double>(receiver.Bytes()) * 8 / 1000 / out->frames;
}

RunFigures RunOursCapture(const std::string& displayName, pid_t server, int frames, int warmup) {
  RunFigures figures;
  figures.run = "ours";
  auto services = qvplatform::X11DisplayServices::Open(displayName);
  std::unique_ptr<qvplatform::ScreenGrabber> grabber = services ? services->CreateScreenGrabber() : nullptr;
  if (!grabber) {
    figures.note = "no grabber";
    return figures;
  }
  const qvplatform::DisplayId main = services->MainDisplay();
  std::vector<int64_t> handed(static_cast<size_t>(frames), 0);
  std::vector<double> latencies;
  latencies.reserve(static_cast<size_t>(frames));
  GateReceiver receiver(frames);
  ResetPeakRss();
  receiver.Start();
  const double cpuBefore = ProcessCpuSeconds();
  const double serverBefore = OtherProcessCpuSeconds(server);
  {
    OurPipeline pipeline(kWidth, kHeight);
    if (!pipeline.Start(receiver.Port())) {
      figures.note = "pipeline did not start";
      return figures;
    }
    qvplatform::ScreenImage image;
    for (int i = 0; i < frames; ++i) {
      if (!pipeline.AwaitPace()) break;
      handed[static_cast<size_t>(i)] = NowNs();
      if (!grabber->GrabDisplay(main, image) || image.rowPitch != kWidth * 4u) {
        figures.note = "grab failed or rows not packed";
        break;
      }
      if (!pipeline.Feed(image.pixels)) break;
    }
    WaitForFrames(receiver, frames);
    pipeline.Stop();
  }
  receiver.Join();
  const double cpu = ProcessCpuSeconds() - cpuBefore - receiver.ThreadCpuSeconds();
  Throughput(receiver, warmup, &figures);
  for (int i = warmup; i < figures.frames && i < frames; ++i) {
    latencies.push_back(static_cast<double>(receiver.Arrivals()[static_cast<size_t>(i)] - handed[static_cast<size_t>(i)]) / 1e6);
  }
  figures.latencyP50Ms = Quantile(&latencies, 0.5);
  figures.latencyP99Ms = Quantile(&latencies, 0.99);
  figures.cpuMsPerFrame = cpu * 1000 / frames;
  figures.xServerCpuMsPerFrame = (OtherProcessCpuSeconds(server) - serverBefore) * 1000 / frames;
  figures.peakRssMiB = static_cast<double>(PeakRssKiB()) / 1024;
  return figures;
}

std::vector<std::string> FfmpegCaptureArgs(const std::string& displayName, int frames, const EncoderSettings& s,
                                           int port) {
  // x11grab at a rate it cannot reach grabs back to back; the time stamps are
  // then set to the encoder's 30 a second, so that its rate control sees the
  // same frame rate as ours.
  std::vector<std::string> args = {"-hide_banner", "-nostats", "-loglevel", "error",
                                   "-f", "x11grab", "-draw_mouse", "0", "-framerate", "1000",
                                   "-video_size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                   "-i", displayName, "-frames:v", std::to_string(frames),
                                   "-vf", "setpts=N/(" + std::to_string(s.framesPerSecond) + "*TB)",
                                   "-r", std::to_string(s.framesPerSecond)};
  const std::vector<std::string> encoder = FfmpegEncoderArgs(s);
  args.insert(args.end(), encoder.begin(), encoder.end());
  args.insert(args.end(), {"-f", "h264", "tcp://127.0.0.1:" + std::to_string(port)});
  return args;
}

RunFigures RunFfmpegCapture(const BenchOptions& options, const std::string& displayName, pid_t server, int frames) {
  RunFigures figures;
  figures.run = "ffmpeg";
  const EncoderSettings settings = OurEncoderSettings();
  H264Receiver receiver(frames);
  receiver.Start();
  const double serverBefore = OtherProcessCpuSeconds(server);
  FfmpegRun ffmpeg;
  const std::string log = options.logDir + "/qv-bench-ffmpeg-x11grab.log";
  if (!ffmpeg.Start(FfmpegCaptureArgs(displayName, frames, settings, receiver.Port()), false, log)) {
    figures.note = "ffmpeg did not start";
    return figures;
  }
  if (!ffmpeg.Wait()) figures.note = "ffmpeg failed, see " + log;
  receiver.Join();
  Throughput(receiver, options.warmupFrames, &figures);
  figures.cpuMsPerFrame = CpuSecondsOf(ffmpeg.Usage()) * 1000 / frames;
  figures.xServerCpuMsPerFrame = (OtherProcessCpuSeconds(server) - serverBefore) * 1000 / frames;
  figures.peakRssMiB = static_cast<double>(ffmpeg.Usage().ru_maxrss) / 1024;
  return figures;
}

// The command line as the report shows it, the port left open.
std::vector<std::string> ShownArgs(const std::string& displayName, int frames) {
  std::vector<std::string> args = FfmpegCaptureArgs(displayName, frames, OurEncoderSettings(), 0);
  args.back() = "tcp://127.0.0.1:PORT";
  return args;
}

}  // namespace

void RunCaptureMode(const BenchOptions& options, Report* report) {
  std::fprintf(stderr, "capture mode %dx%d, %d frames: starting the X server\n", kWidth, kHeight, options.captureFrames);
  std::unique_ptr<qvtest::XServer> server;
  try {
    server = options.useXorg ? qvtest::XServer::StartXorgDummy() : qvtest::XServer::StartXvfb({kWidth, kHeight});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "no X server: %s\n", error.what());
    return;
  }
  const FramePool picture(kWidth, kHeight, 1);
  if (!PaintScreen(server->Display(), picture)) std::fprintf(stderr, "could not paint the screen\n");
  std::fprintf(stderr, "  ours...\n");
  RunFigures ours = RunOursCapture(server->Display(), server->Pid(), options.captureFrames, options.warmupFrames);
  std::fprintf(stderr, "  ffmpeg...\n");
  RunFigures theirs = RunFfmpegCapture(options, server->Display(), server->Pid(), options.captureFrames);
  const std::string serverName = options.useXorg ? "Xorg dummy" : "Xvfb";
  for (RunFigures* f : {&ours, &theirs}) {
    f->mode = "capture (" + serverName + ")";
    f->size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  }
  report->AddPair(ours, theirs);
  report->AddSetting("capture: " + serverName + " " + server->Display() +
                     ", still screen (one pool picture); ours: X11 grabber (XShm) → filter → encoder → gate; ffmpeg: `" +
                     FfmpegRun::CommandLine(ShownArgs(server->Display(), options.captureFrames)) + "`");
}

}  // namespace qvbench
