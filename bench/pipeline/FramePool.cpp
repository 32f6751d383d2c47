/*
 * Paints the whole pool of test pictures once, in the constructor, so that a run only reads
 * memory. Paint derives each pixel from its position and the picture's index alone, which makes
 * the pictures the same in every run. The index moves the text-like panel upwards over a still
 * gradient, and the picture's marker is drawn last.
 */
#include "bench/pipeline/FramePool.h"

#include "bench/pipeline/PictureMarker.h"

namespace qvbench {

namespace {

constexpr int kScrollPixelsPerFrame = 6;
constexpr int kGlyphSize = 8;

// A fixed pseudo-random value per glyph cell, so the "text" is the same in
// every run.
uint32_t CellHash(int column, int row) {
  // Unsigned products wrap modulo 2^32, which is defined behaviour and keeps the hash repeatable.
  uint32_t h = static_cast<uint32_t>(column) * 73856093u ^ static_cast<uint32_t>(row) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

// The bounds are exclusive: at 1920x1080 the panel covers x 121 to 1079 and y 136 to 944.
bool InPanel(int x, int y, int width, int height) {
  return x > width / 16 && x < width * 9 / 16 && y > height / 8 && y < height * 7 / 8;
}

}  // namespace

FramePool::FramePool(int width, int height, int count)
    : m_Width(width),
      m_Height(height),
      m_Count(count < 1 ? 1 : (count > PictureMarker::kNumbers ? PictureMarker::kNumbers : count)),
      m_FrameBytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 4),
      m_Pixels(m_FrameBytes * static_cast<size_t>(m_Count)) {
  for (int i = 0; i < m_Count; ++i) Paint(i, m_Pixels.data() + static_cast<size_t>(i) * m_FrameBytes);
}

void FramePool::Paint(int index, uint8_t* bgra) const {
  const int scroll = index * kScrollPixelsPerFrame;
  for (int y = 0; y < m_Height; ++y) {
    uint8_t* row = bgra + static_cast<size_t>(y) * static_cast<size_t>(m_Width) * 4;
    for (int x = 0; x < m_Width; ++x) {
      uint8_t* pixel = row + static_cast<size_t>(x) * 4;
      // Blue runs from 90 to 149 across the picture and green from 60 to 139 down it, so neither
      // overflows a byte.
      uint8_t b = static_cast<uint8_t>(90 + x * 60 / m_Width);
      uint8_t g = static_cast<uint8_t>(60 + y * 80 / m_Height);
      uint8_t r = 40;
      if (InPanel(x, y, m_Width, m_Height)) {
        // Dark glyph-like marks on white, scrolling upwards.
        const int ty = y + scroll;
        // Hashing the scrolled row lets a glyph keep its shape as it moves. Picture 4 is shifted
        // by 24 pixels, exactly three glyph rows.
        const uint32_t cell = CellHash(x / kGlyphSize, ty / kGlyphSize);
        const int bit = (x % kGlyphSize) * kGlyphSize + (ty % kGlyphSize);
        // Cells whose two low hash bits are zero stay blank, and so does every third glyph row,
        // like line spacing. `bit` goes up to 63; the remainder by 29 keeps the shift within the
        // 32-bit hash.
        const bool ink = (cell & 3u) != 0 && ((cell >> (bit % 29)) & 1u) && (ty / kGlyphSize) % 3 != 2;
        b = g = r = ink ? 30 : 245;
      }
      pixel[0] = b;
      pixel[1] = g;
      pixel[2] = r;
      pixel[3] = 0xFF;
    }
  }
  PictureMarker::Paint(index, bgra, m_Width);
}

}  // namespace qvbench
