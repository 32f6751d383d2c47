#ifndef QVCAM_CAMPLACEHOLDERIMAGE_H_
#define QVCAM_CAMPLACEHOLDERIMAGE_H_

#include <cstdint>
#include <string>
#include <vector>

// The picture shown while no camera delivers: a 32-bit BMP file (B, G, R,
// A per pixel, bottom-up or top-down rows), kept as BGRA rows.
class CamPlaceholderImage {
 public:
  static constexpr int kMaxSide = 4096;

  // False, logged, with the image left empty, when the file is missing or
  // not an uncompressed 32-bit BMP of at most kMaxSide pixels a side.
  bool Load(const std::string& path);
  void Clear();

  bool empty() const { return bgra_.empty(); }
  int width() const { return width_; }
  int height() const { return height_; }

  // Draws the image centred in an area of areaWidth x areaHeight pixels at
  // `area` (rows bytesPerRow apart); what falls outside the area is cut off.
  void DrawCentred(uint8_t* area, int bytesPerRow, int areaWidth, int areaHeight) const;

 private:
  bool Parse(const std::vector<uint8_t>& file);

  std::vector<uint8_t> bgra_;
  int width_ = 0;
  int height_ = 0;
};

#endif  // QVCAM_CAMPLACEHOLDERIMAGE_H_
