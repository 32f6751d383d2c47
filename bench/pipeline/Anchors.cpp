#include "bench/pipeline/Anchors.h"

#include <cstdio>

namespace qvbench {

namespace {

// Grabbers asked for this rate grab back to back.
constexpr int kUnthrottledRate = 1000;

std::string Size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

std::string Crf(const EncoderSettings& s) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", s.crf);
  return text;
}

std::string Destination(int port) { return "tcp://127.0.0.1:" + std::to_string(port); }

// libx264 as ffmpeg drives it, from yuv420p (swscale's default conversion is
// BT.601, limited range).
std::vector<std::string> FfmpegEncoder(Side side, const EncoderSettings& s) {
  std::string params = "crf=" + Crf(s) + ":vbv-maxrate=" + std::to_string(s.vbvMaxKbit) +
                       ":vbv-bufsize=" + std::to_string(s.vbvBufferKbit);
  std::vector<std::string> args;
  if (side == Side::kFfmpegOneThread) {
    args = {"-filter_threads", "1", "-threads", "1"};
    params += ":threads=1:sliced-threads=1";
  }
  // Four encoder threads, the conversion's left as ffmpeg sets them.
  if (side == Side::kFfmpegFourThreads) args = {"-threads", "4"};
  const std::vector<std::string> encoder = {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", s.preset,
                                            "-tune", s.tune, "-x264-params", params, "-flush_packets", "1"};
  args.insert(args.end(), encoder.begin(), encoder.end());
  return args;
}

// x264enc as GStreamer drives it: "qual" is constant quality, "bitrate" its
// VBV maximum, the buffer given in milliseconds of that rate. The caps fix
// the conversion to BT.601, which videoconvert would otherwise pick by
// picture size (BT.709 for HD).
// `stampRate` > 0: the pictures are stamped at that rate before the
// encoder, whatever rate they came at.
std::vector<std::string> GstreamerEncoder(const EncoderSettings& s, int port, int stampRate) {
  std::vector<std::string> args = {"!", "videoconvert", "!", "video/x-raw,format=I420,colorimetry=bt601"};
  if (stampRate > 0) {
    args.insert(args.end(), {"!", "capssetter", "caps=video/x-raw,framerate=" + std::to_string(stampRate) + "/1"});
  }
  const int bufferMs = s.vbvMaxKbit > 0 ? s.vbvBufferKbit * 1000 / s.vbvMaxKbit : 0;
  const std::vector<std::string> encoder = {
      "!", "x264enc", "speed-preset=" + s.preset, "tune=" + s.tune, "pass=qual", "quantizer=" + Crf(s),
      "bitrate=" + std::to_string(s.vbvMaxKbit), "vbv-buf-capacity=" + std::to_string(bufferMs), "byte-stream=true",
      "!", "tcpclientsink", "host=127.0.0.1", "port=" + std::to_string(port), "sync=false"};
  args.insert(args.end(), encoder.begin(), encoder.end());
  return args;
}

}  // namespace

std::vector<std::string> AnchorMemoryCommand(Side side, const EncoderSettings& s, int width, int height,
                                             const MemoryInput& input, int port) {
  if (side == Side::kGstreamer) {
    // From files: one picture a file, each read whole, in turn.
    std::vector<std::string> args = {"gst-launch-1.0", "-q"};
    const std::vector<std::string> source =
        input.fromPipe ? std::vector<std::string>{"fdsrc", "fd=0", "blocksize=" + std::to_string(width * height * 4)}
                       : std::vector<std::string>{"multifilesrc", "location=" + input.picturePattern, "start-index=0",
                                                  "stop-index=" + std::to_string(input.pictures - 1), "loop=true",
                                                  "num-buffers=" + std::to_string(input.frames)};
    args.insert(args.end(), source.begin(), source.end());
    args.insert(args.end(), {"!", "rawvideoparse", "width=" + std::to_string(width), "height=" + std::to_string(height),
                             "format=bgra", "framerate=" + std::to_string(s.framesPerSecond) + "/1"});
    const std::vector<std::string> encoder = GstreamerEncoder(s, port, 0);
    args.insert(args.end(), encoder.begin(), encoder.end());
    return args;
  }
  // From a file: the pictures in turn, looped over until enough were encoded.
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-f", "rawvideo",
                                   "-pix_fmt", "bgra", "-s", Size(width, height), "-r",
                                   std::to_string(s.framesPerSecond)};
  if (input.fromPipe) {
    args.insert(args.end(), {"-i", "-"});
  } else {
    args.insert(args.end(), {"-stream_loop", "-1", "-i", input.sequencePath, "-frames:v", std::to_string(input.frames)});
  }
  const std::vector<std::string> encoder = FfmpegEncoder(side, s);
  args.insert(args.end(), encoder.begin(), encoder.end());
  args.insert(args.end(), {"-f", "h264", Destination(port)});
  return args;
}

std::vector<std::string> AnchorCaptureCommand(Side side, const EncoderSettings& s, const std::string& display,
                                              int width, int height, int frames, int rate, int port) {
  const int grabRate = rate > 0 ? rate : kUnthrottledRate;
  // The encoder's rate control shares the VBV out by the stamps: paced, the
  // rate the pictures are grabbed at, as ours states it; unthrottled, the
  // notional rate every side's encoder is given.
  const int stampRate = rate > 0 ? rate : s.framesPerSecond;
  if (side == Side::kGstreamer) {
    // Without the damage extension ximagesrc grabs the whole screen at once
    // rather than the changed parts one by one, which it does faster.
    std::vector<std::string> args = {"gst-launch-1.0", "-q", "ximagesrc", "display-name=" + display, "use-damage=false",
                                     "num-buffers=" + std::to_string(frames), "!",
                                     "video/x-raw,framerate=" + std::to_string(grabRate) + "/1"};
    const std::vector<std::string> encoder = GstreamerEncoder(s, port, stampRate);
    args.insert(args.end(), encoder.begin(), encoder.end());
    return args;
  }
  // Stamped anew, one picture after the other, so that none is dropped or
  // repeated to fit the output rate.
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-f", "x11grab",
                                   "-framerate", std::to_string(grabRate), "-video_size", Size(width, height),
                                   "-i", display, "-frames:v", std::to_string(frames),
                                   "-vf", "setpts=N/(" + std::to_string(stampRate) + "*TB)",
                                   "-r", std::to_string(stampRate)};
  const std::vector<std::string> encoder = FfmpegEncoder(side, s);
  args.insert(args.end(), encoder.begin(), encoder.end());
  args.insert(args.end(), {"-f", "h264", Destination(port)});
  return args;
}

}  // namespace qvbench
