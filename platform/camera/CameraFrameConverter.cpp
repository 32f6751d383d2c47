#include "platform/camera/CameraFrameConverter.h"

#include <linux/videodev2.h>

#include <libyuv/convert_argb.h>

namespace qvplatform {
namespace {

// Bytes per pixel of a packed row; 1 for the luma row of planar formats;
// 0 for compressed formats.
int PackedBytesPerPixel(uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
      return 2;
    case V4L2_PIX_FMT_BGR24:
    case V4L2_PIX_FMT_RGB24:
      return 3;
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_YUV420:
      return 1;
    default:
      return 0;
  }
}

bool IsJpeg(uint32_t fourcc) { return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG; }

size_t ChromaRows(int height) { return static_cast<size_t>((height + 1) / 2); }

}  // namespace

bool CameraFrameConverter::Supports(uint32_t fourcc) {
  return PackedBytesPerPixel(fourcc) > 0 || IsJpeg(fourcc);
}

bool CameraFrameConverter::Configure(uint32_t fourcc, int width, int height, int bytesPerLine) {
  fourcc_ = 0;
  if (!Supports(fourcc) || width <= 0 || height <= 0 || bytesPerLine < 0) return false;
  const int packed = IsJpeg(fourcc) ? 0 : PackedBytesPerPixel(fourcc) * width;
  if (bytesPerLine == 0) bytesPerLine = packed;
  if (bytesPerLine < packed) return false;
  fourcc_ = fourcc;
  width_ = width;
  height_ = height;
  bytesPerLine_ = bytesPerLine;
  return true;
}

size_t CameraFrameConverter::PictureBytes() const {
  const size_t rows = static_cast<size_t>(bytesPerLine_) * static_cast<size_t>(height_);
  switch (fourcc_) {
    case V4L2_PIX_FMT_NV12:  // luma, then interleaved chroma rows of the same pitch
      return rows + static_cast<size_t>(bytesPerLine_) * ChromaRows(height_);
    case V4L2_PIX_FMT_YUV420:  // luma, then two chroma planes of half the pitch
      return rows + 2 * static_cast<size_t>((bytesPerLine_ + 1) / 2) * ChromaRows(height_);
    default:
      return IsJpeg(fourcc_) ? 0 : rows;
  }
}

bool CameraFrameConverter::Convert(const uint8_t* sample, size_t size, uint8_t* bgra,
                                   int bgraBytesPerRow) const {
  if (fourcc_ == 0 || sample == nullptr || size < PictureBytes() || size == 0) return false;
  const int pitch = bytesPerLine_;
  // libyuv's "ARGB" is B, G, R, A in memory: our BGRA.
  switch (fourcc_) {
    case V4L2_PIX_FMT_YUYV:
      return libyuv::YUY2ToARGB(sample, pitch, bgra, bgraBytesPerRow, width_, height_) == 0;
    case V4L2_PIX_FMT_UYVY:
      return libyuv::UYVYToARGB(sample, pitch, bgra, bgraBytesPerRow, width_, height_) == 0;
    case V4L2_PIX_FMT_BGR24:  // libyuv's RGB24 is B, G, R in memory
      return libyuv::RGB24ToARGB(sample, pitch, bgra, bgraBytesPerRow, width_, height_) == 0;
    case V4L2_PIX_FMT_RGB24:  // and its RAW is R, G, B
      return libyuv::RAWToARGB(sample, pitch, bgra, bgraBytesPerRow, width_, height_) == 0;
    case V4L2_PIX_FMT_NV12: {
      const uint8_t* chroma = sample + static_cast<size_t>(pitch) * height_;
      return libyuv::NV12ToARGB(sample, pitch, chroma, pitch, bgra, bgraBytesPerRow, width_, height_) == 0;
    }
    case V4L2_PIX_FMT_YUV420: {
      const int chromaPitch = (pitch + 1) / 2;
      const uint8_t* u = sample + static_cast<size_t>(pitch) * height_;
      const uint8_t* v = u + static_cast<size_t>(chromaPitch) * ChromaRows(height_);
      return libyuv::I420ToARGB(sample, pitch, u, chromaPitch, v, chromaPitch, bgra, bgraBytesPerRow,
                                width_, height_) == 0;
    }
    default:
      return libyuv::MJPGToARGB(sample, size, bgra, bgraBytesPerRow, width_, height_, width_, height_) == 0;
  }
}

}  // namespace qvplatform
