#ifndef PLATFORM_CAMERA_CAMERAFRAMECONVERTER_H_
#define PLATFORM_CAMERA_CAMERAFRAMECONVERTER_H_

#include <cstddef>
#include <cstdint>

namespace qvplatform {

// Converts camera pictures of one pixel format and size to 32-bit BGRA
// with libyuv (BT.601). Configure once per run; Convert allocates nothing
// itself (the JPEG decoder of MJPEG pictures does).
class CameraFrameConverter {
 public:
  // Whether pictures of this V4L2 four-character code can be converted.
  static bool Supports(uint32_t fourcc);

  // False for an unsupported format, a size that is not positive, or rows
  // (bytesPerLine) too short for the width; 0 bytesPerLine means packed rows.
  bool Configure(uint32_t fourcc, int width, int height, int bytesPerLine);

  // False, with the destination untouched or partly written, when the
  // sample is shorter than one picture or does not decode.
  bool Convert(const uint8_t* sample, size_t size, uint8_t* bgra, int bgraBytesPerRow) const;

  // The bytes one uncompressed picture takes; 0 for compressed formats.
  size_t PictureBytes() const;

  uint32_t fourcc() const { return fourcc_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  uint32_t fourcc_ = 0;
  int width_ = 0;
  int height_ = 0;
  int bytesPerLine_ = 0;
};

}  // namespace qvplatform

#endif  // PLATFORM_CAMERA_CAMERAFRAMECONVERTER_H_
