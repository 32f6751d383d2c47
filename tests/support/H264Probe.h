#ifndef TESTS_SUPPORT_H264PROBE_H_
#define TESTS_SUPPORT_H264PROBE_H_

// What ffprobe and ffmpeg, decoders nobody here wrote, make of a raw H.264
// file that a receiver received.

#include <cstddef>
#include <cstdio>
#include <string>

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

struct MeanColour {
  double red = -1, green = -1, blue = -1;  // -1: not decoded
};

// The mean colour of decoded picture `index`, as ffmpeg converts it to RGB.
inline MeanColour MeanColourOfPicture(const std::string& path, const ProbedVideo& video, int index) {
  const std::string raw = CommandOutput("ffmpeg -v error -f h264 -i '" + path + "' -vf 'select=eq(n\\," +
                                        std::to_string(index) +
                                        ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  const size_t pixels = size_t(video.width) * size_t(video.height);
  if (pixels == 0 || raw.size() != pixels * 3) return {};
  double sums[3] = {0, 0, 0};
  for (size_t i = 0; i < raw.size(); ++i) sums[i % 3] += static_cast<unsigned char>(raw[i]);
  return {sums[0] / double(pixels), sums[1] / double(pixels), sums[2] / double(pixels)};
}

}  // namespace qvtest

#endif  // TESTS_SUPPORT_H264PROBE_H_
