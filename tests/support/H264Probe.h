#ifndef TESTS_SUPPORT_H264PROBE_H_
#define TESTS_SUPPORT_H264PROBE_H_

// What ffprobe and ffmpeg, decoders nobody here wrote, make of a raw H.264
// file that a receiver received.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CommandOutput.h"

namespace qvtest {

struct ProbedVideo {
  int width = 0;
  int height = 0;
  int frames = 0;
};

// All zero when ffprobe decodes nothing.
inline ProbedVideo ProbeH264(const std::string& path) {
  const std::string text = CommandOutput(
      "ffprobe -v error -f h264 -count_frames -select_streams v:0 "
      "-show_entries stream=width,height,nb_read_frames -of csv=p=0 '" + path + "' 2>/dev/null");
  ProbedVideo probed;
  if (std::sscanf(text.c_str(), "%d,%d,%d", &probed.width, &probed.height, &probed.frames) != 3) return {};
  return probed;
}

// Slices (NAL types 1 and 5) in an Annex-B byte stream.
inline int CountSlices(const uint8_t* data, size_t size) {
  int slices = 0;
  for (size_t i = 0; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      const int type = data[i + 3] & 0x1f;
      if (type == 1 || type == 5) ++slices;
    }
  }
  return slices;
}

// The colour description of the stream's first sequence parameter set, in
// ffprobe's names ("tv", "smpte170m", ...); "unknown" for what it lacks.
struct ColourDescription {
  std::string range, matrix, primaries, transfer;
};

inline ColourDescription ProbeColourDescription(const std::string& path) {
  const std::string text = CommandOutput(
      "ffprobe -v error -f h264 -select_streams v:0 "
      "-show_entries stream=color_range,color_space,color_primaries,color_transfer "
      "-of default=noprint_wrappers=1 '" + path + "' 2>/dev/null");
  ColourDescription description;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start) == std::string::npos ? text.size() : text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    const size_t equals = line.find('=');
    if (equals != std::string::npos) {
      const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
      if (key == "color_range") description.range = value;
      if (key == "color_space") description.matrix = value;
      if (key == "color_primaries") description.primaries = value;
      if (key == "color_transfer") description.transfer = value;
    }
    start = end + 1;
  }
  return description;
}

// Every value that ffmpeg's trace of the headers of `path`'s video streams
// gives the syntax element `field` ("fixed_frame_rate_flag", "time_scale"),
// in order. The first sequence parameter set of a raw stream is traced
// twice: as the stream's extradata too.
inline std::vector<std::string> TracedHeaderField(const std::string& path, const std::string& field) {
  std::istringstream lines(CommandOutput("ffmpeg -hide_banner -nostdin -i '" + path +
                                         "' -map 0:v -c copy -bsf:v trace_headers -f null - 2>&1"));
  std::vector<std::string> values;
  for (std::string line; std::getline(lines, line);) {
    // "[trace_headers @ 0x...] 144          fixed_frame_rate_flag     1 = 1"
    std::istringstream words(line);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    if (parts.size() >= 7 && parts[0] == "[trace_headers" && parts[4] == field && parts[parts.size() - 2] == "=") {
      values.push_back(parts.back());
    }
  }
  return values;
}

struct MeanColour {
  double red = -1, green = -1, blue = -1;  // -1: not decoded
};

// Decoded picture `index` as ffmpeg converts it to RGB: three bytes a pixel,
// row after row; empty when it decodes no such picture.
inline std::string RgbOfPicture(const std::string& path, const ProbedVideo& video, int index) {
  const std::string raw = CommandOutput("ffmpeg -v error -f h264 -i '" + path + "' -vf 'select=eq(n\\," +
                                        std::to_string(index) +
                                        ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  const size_t pixels = size_t(video.width) * size_t(video.height);
  return pixels != 0 && raw.size() == pixels * 3 ? raw : std::string();
}

// The mean colour of decoded picture `index`, as ffmpeg converts it to RGB.
inline MeanColour MeanColourOfPicture(const std::string& path, const ProbedVideo& video, int index) {
  const std::string raw = RgbOfPicture(path, video, index);
  if (raw.empty()) return {};
  const double pixels = double(video.width) * double(video.height);
  double sums[3] = {0, 0, 0};
  for (size_t i = 0; i < raw.size(); ++i) sums[i % 3] += static_cast<unsigned char>(raw[i]);
  return {sums[0] / pixels, sums[1] / pixels, sums[2] / pixels};
}

// The peak signal-to-noise ratio, in dB over the three channels, of a
// picture from RgbOfPicture against `expected(x, y)` (0xRRGGBB); 0 for no
// picture, 100 for an exact copy.
template <typename Expected>
double PsnrOfPicture(const std::string& rgb, const ProbedVideo& video, Expected expected) {
  if (rgb.empty() || rgb.size() != size_t(video.width) * size_t(video.height) * 3) return 0;
  double squares = 0;
  size_t i = 0;
  for (int y = 0; y < video.height; ++y) {
    for (int x = 0; x < video.width; ++x) {
      const uint32_t want = expected(x, y);
      for (int shift = 16; shift >= 0; shift -= 8) {
        const double error = double(static_cast<unsigned char>(rgb[i++])) - double((want >> shift) & 0xFF);
        squares += error * error;
      }
    }
  }
  const double mse = squares / double(rgb.size());
  return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace qvtest

#endif  // TESTS_SUPPORT_H264PROBE_H_
