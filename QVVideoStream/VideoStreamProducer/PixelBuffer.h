#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_PIXELBUFFER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_PIXELBUFFER_H_

#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/AlignedBuffer.h"

// A 32-bit BGRA picture in memory (B, G, R, A bytes per pixel), into which
// the capture readers draw. Every row starts on a 64-byte boundary, so the
// row pitch may exceed width x 4; readers and filters use GetBytesPerRow.
class PixelBuffer {
 public:
  static constexpr int kBytesPerPixel = 4;
  static constexpr int kRowAlignment = static_cast<int>(AlignedBuffer::kAlignment);

  PixelBuffer() = default;
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  // False, with the buffer empty, for a size that is not positive or whose
  // memory cannot be had. The content is undefined until drawn.
  bool Create(int width, int height);

  uint8_t* GetBaseAddress() { return m_Memory.data(); }
  const uint8_t* GetBaseAddress() const { return m_Memory.data(); }
  uint8_t* GetRow(int y) { return m_Memory.data() + static_cast<size_t>(y) * m_BytesPerRow; }
  int GetWidth() const { return m_Width; }
  int GetHeight() const { return m_Height; }
  int GetBytesPerRow() const { return m_BytesPerRow; }

  // The pitch of a row of `width` pixels; 0 when it does not fit an int.
  static int BytesPerRowFor(int width);

 private:
  AlignedBuffer m_Memory;
  int m_Width = 0;
  int m_Height = 0;
  int m_BytesPerRow = 0;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_PIXELBUFFER_H_
