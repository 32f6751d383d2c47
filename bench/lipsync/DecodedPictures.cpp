#include "bench/lipsync/DecodedPictures.h"

#include <cstdio>

namespace lipsync {

namespace {

// Every picture shrunk to this many pixels (averaged), one byte of luma each.
constexpr int kWidth = 32;
constexpr int kHeight = 18;
constexpr size_t kPictureBytes = static_cast<size_t>(kWidth) * kHeight;

}  // namespace

bool DecodedPictures::Decode(const std::string& path, std::string* error) {
  // Every decoded picture as it is, none repeated or dropped for a frame rate.
  const std::string command = "ffmpeg -nostdin -v error -i '" + path +
                              "' -fps_mode passthrough -vf scale=" + std::to_string(kWidth) + ":" +
                              std::to_string(kHeight) + ":flags=area -f rawvideo -pix_fmt gray - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *error = "cannot run ffmpeg";
    return false;
  }
  unsigned char picture[kPictureBytes];
  while (fread(picture, 1, kPictureBytes, pipe) == kPictureBytes) {
    double sum = 0;
    for (unsigned char luma : picture) sum += luma;
    m_MeanLuma.push_back(sum / kPictureBytes);
  }
  if (pclose(pipe) != 0 && m_MeanLuma.empty()) {
    *error = "ffmpeg decoded nothing of " + path;
    return false;
  }
  return true;
}

}  // namespace lipsync
