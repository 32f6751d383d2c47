#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/LogMessage.h"

namespace {

int TruncatedSize(double value) {
  // Out-of-range doubles make the cast undefined; such a size is no size.
  if (!(value >= 0.0) || value > 1e9) return 0;
  return static_cast<int>(value);
}

}  // namespace

bool MacVideoFrameBuffer::Create(double w1, double h1, double w2, double h2) {
  m_NominalWidth = TruncatedSize(w1);
  m_NominalHeight = TruncatedSize(h1);
  // Each side covers both sizes: a capture wider but lower than the nominal
  // picture still has to fit, and so has the nominal picture.
  const int width = std::max(m_NominalWidth, TruncatedSize(w2));
  const int height = std::max(m_NominalHeight, TruncatedSize(h2));
  if (!m_Pixels.Create(width, height)) {
    LOG(LS_ERROR) << "VideFrameBuffer - create buffer error";
    return false;
  }
  return true;
}

void* MacVideoFrameBuffer::GetData() { return m_Pixels.GetBaseAddress(); }

void MacVideoFrameBuffer::CopyData(void** out) {
  *out = nullptr;
  const uint8_t* source = m_Pixels.GetBaseAddress();
  if (source == nullptr) return;
  const size_t pitch = static_cast<size_t>(m_Pixels.GetBytesPerRow());
  const size_t rows = static_cast<size_t>(m_NominalHeight);
  const size_t rowBytes = static_cast<size_t>(m_NominalWidth) * PixelBuffer::kBytesPerPixel;
  uint8_t* copy = AlignedBuffer::Allocate(pitch * rows);
  if (copy == nullptr) return;
  for (size_t y = 0; y < rows; ++y) {
    std::memcpy(copy + y * pitch, source + y * pitch, rowBytes);
    // The padding is never part of the picture; keep the copy deterministic.
    std::memset(copy + y * pitch + rowBytes, 0, pitch - rowBytes);
  }
  *out = copy;
}

void MacVideoFrameBuffer::FreeData(void* data) { std::free(data); }
