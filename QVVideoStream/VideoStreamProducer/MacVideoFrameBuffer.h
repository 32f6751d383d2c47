#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_MACVIDEOFRAMEBUFFER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_MACVIDEOFRAMEBUFFER_H_

#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/PixelBuffer.h"
#include "QVVideoStream/VideoStreamProducer/VSFrameBuffer.h"

// A frame buffer over one of our own BGRA pixel buffers. The picture of the
// nominal size sits at the top left; the pixel buffer is big enough for the
// capture as well, so that a reader can draw the whole capture before
// scaling it down in place.
class MacVideoFrameBuffer : public VSFrameBuffer {
 public:
  // The nominal size becomes (w1, h1), truncated. The pixel buffer covers
  // both (w1, h1) and (w2, h2). False, logged, when it cannot be made.
  bool Create(double w1, double h1, double w2, double h2);

  void* GetData() override;
  // A copy of the nominal rows with the buffer's own row pitch, so that it
  // is read exactly as the buffer is; null when there are no pixels or no
  // memory.
  void CopyData(void** out) override;
  void FreeData(void* data) override;

  PixelBuffer* GetPixelBuffer() { return &m_Pixels; }
  int GetNominalWidth() const { return m_NominalWidth; }
  int GetNominalHeight() const { return m_NominalHeight; }
  int GetBytesPerRow() const { return m_Pixels.GetBytesPerRow(); }

 private:
  int32_t m_NominalWidth = 0;
  int32_t m_NominalHeight = 0;
  PixelBuffer m_Pixels;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_MACVIDEOFRAMEBUFFER_H_
