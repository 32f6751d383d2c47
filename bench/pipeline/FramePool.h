// The BGRA pictures both pipelines are fed, made before any timing starts:
// a desktop-like picture (gradient background, panels of text-like detail)
// whose detail scrolls a few pixels from one picture to the next, so that
// the encoders see motion as well as still areas. Each picture carries its
// number in the pool as a marker (PictureMarker). Pictures are used in
// turn; the same sequence goes to each pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvbench {

class FramePool {
 public:
  // At most PictureMarker::kNumbers pictures, so that each marker names one.
  FramePool(int width, int height, int count);

  int Width() const { return m_Width; }
  int Height() const { return m_Height; }
  int Count() const { return m_Count; }
  size_t FrameBytes() const { return m_FrameBytes; }
  size_t TotalBytes() const { return m_Pixels.size(); }
  // Picture `index` of the run (any non-negative number).
  const uint8_t* Frame(int index) const {
    return m_Pixels.data() + static_cast<size_t>(index % m_Count) * m_FrameBytes;
  }

 private:
  void Paint(int index, uint8_t* bgra) const;

  int m_Width;
  int m_Height;
  int m_Count;
  size_t m_FrameBytes;
  std::vector<uint8_t> m_Pixels;
};

}  // namespace qvbench
