// The pictures a receiver got, decoded by ffmpeg: the mean luma of each, in
// stream order, enough to tell a flashed screen from a dark one.
#pragma once

#include <string>
#include <vector>

namespace lipsync {

class DecodedPictures {
 public:
  // Decodes the H.264 stream in `path`; false with `error` set when ffmpeg
  // cannot be run.
  bool Decode(const std::string& path, std::string* error);

  size_t Count() const { return m_MeanLuma.size(); }
  double MeanLuma(size_t index) const { return m_MeanLuma[index]; }

 private:
  std::vector<double> m_MeanLuma;
};

}  // namespace lipsync
