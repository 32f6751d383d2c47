/*
 * Works out an aligned row pitch and reserves pitch times height bytes in one block. The sizes are
 * set only after the memory is held.
 */
#include "QVVideoStream/VideoStreamProducer/PixelBuffer.h"

#include <climits>
#include <cstddef>
#include <cstdint>

int PixelBuffer::BytesPerRowFor(int width) {
  if (width <= 0 || width > (INT_MAX - kRowAlignment) / kBytesPerPixel) return 0;
  const int bytes = width * kBytesPerPixel;
  // Rounds up to the next multiple of 64: 100 pixels are 400 bytes and get a pitch of 448.
  return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

bool PixelBuffer::Create(int width, int height) {
  m_Memory.Release();
  m_Width = m_Height = m_BytesPerRow = 0;
  const int pitch = BytesPerRowFor(width);
  if (pitch == 0 || height <= 0) return false;
  // Checked by division, since the product itself could wrap.
  if (static_cast<size_t>(height) > SIZE_MAX / static_cast<size_t>(pitch)) return false;
  if (!m_Memory.Reserve(static_cast<size_t>(pitch) * static_cast<size_t>(height))) return false;
  m_Width = width;
  m_Height = height;
  m_BytesPerRow = pitch;
  return true;
}
