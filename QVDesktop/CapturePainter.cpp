/*
 * Copies a captured image into a pixel buffer, blacks out the surroundings of a picture and blends
 * a cursor on top. Rectangles are reduced by Intersect and Clip first, so the row loops need no
 * bounds checks of their own. The cursor reads the pixels already in the buffer, so it must be
 * drawn after the image.
 */
#include "QVDesktop/CapturePainter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QVVideoStream/VideoStreamProducer/PixelBuffer.h"

using qvplatform::DisplayRect;

DisplayRect CapturePainter::Intersect(const DisplayRect& a, const DisplayRect& b) {
  const int64_t left = std::max(a.x, b.x);
  const int64_t top = std::max(a.y, b.y);
  // Edges are 64-bit because x plus width can exceed 32 bits. Negative sizes count as 0.
  // {0,0,100,100} and {60,80,100,100} give {60,80,40,20}.
  const int64_t right = std::min(int64_t(a.x) + std::max(a.width, 0), int64_t(b.x) + std::max(b.width, 0));
  const int64_t bottom = std::min(int64_t(a.y) + std::max(a.height, 0), int64_t(b.y) + std::max(b.height, 0));
  if (right <= left || bottom <= top) return DisplayRect{};
  return DisplayRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

DisplayRect CapturePainter::Clip(const DisplayRect& area, int32_t width, int32_t height) {
  return Intersect(area, DisplayRect{0, 0, width, height});
}

void CapturePainter::Copy(const qvplatform::ScreenImage& image, PixelBuffer& buffer) {
  const int32_t width = std::min(image.width, buffer.GetWidth());
  const int32_t height = std::min(image.height, buffer.GetHeight());
  if (width <= 0 || height <= 0) return;
  const size_t rowBytes = size_t(width) * PixelBuffer::kBytesPerPixel;
  for (int32_t y = 0; y < height; ++y) {
    // Rows are copied one by one because the image's pitch may differ from the buffer's.
    std::memcpy(buffer.GetRow(y), image.pixels + size_t(y) * image.rowPitch, rowBytes);
  }
}

void CapturePainter::ClearAround(PixelBuffer& buffer, const DisplayRect& outer, const DisplayRect& inner) {
  const int32_t outerRight = outer.x + outer.width, outerBottom = outer.y + outer.height;
  const int32_t innerRight = inner.x + inner.width, innerBottom = inner.y + inner.height;
  // The top and bottom strips take the full outer width, the side strips just the inner height, so
  // none overlap. Outer 100x80 with inner {10,20,60,40} clears 100x20 twice, then 10x40 and 30x40.
  // A strip of no size clears nothing.
  ClearRect(buffer, {outer.x, outer.y, outer.width, inner.y - outer.y});
  ClearRect(buffer, {outer.x, innerBottom, outer.width, outerBottom - innerBottom});
  ClearRect(buffer, {outer.x, inner.y, inner.x - outer.x, inner.height});
  ClearRect(buffer, {innerRight, inner.y, outerRight - innerRight, inner.height});
}

void CapturePainter::BlendCursor(const qvplatform::CursorImage& cursor, const CursorPlacement& placement,
                                 PixelBuffer& buffer, const DisplayRect& clip) {
  // Writing the scale test as !(scale > 0) also rejects NaN.
  if (cursor.width <= 0 || cursor.height <= 0 || !(placement.scaleX > 0) || !(placement.scaleY > 0) ||
      cursor.pixels.size() < size_t(cursor.width) * size_t(cursor.height)) {
    return;
  }
  const double left = std::floor(placement.x), top = std::floor(placement.y);
  // The clamp keeps the conversion to int32_t in range for far-off positions.
  const DisplayRect drawn{int32_t(std::clamp(left, -1e7, 1e7)), int32_t(std::clamp(top, -1e7, 1e7)),
                          int32_t(std::ceil(cursor.width * placement.scaleX)),
                          int32_t(std::ceil(cursor.height * placement.scaleY))};
  const DisplayRect target = Clip(Intersect(drawn, clip), buffer.GetWidth(), buffer.GetHeight());
  for (int32_t y = target.y; y < target.y + target.height; ++y) {
    // Picks the nearest source row by dividing back: at scale 1.5, the fifteenth row of a 10-row
    // cursor reads 14 / 1.5, row 9. The minimum guards against rounding up to the height.
    const int32_t cursorY = std::min(cursor.height - 1, int32_t((y - drawn.y) / placement.scaleY));
    const uint32_t* source = cursor.pixels.data() + size_t(cursorY) * size_t(cursor.width);
    auto* row = reinterpret_cast<uint32_t*>(buffer.GetRow(y));
    for (int32_t x = target.x; x < target.x + target.width; ++x) {
      const int32_t cursorX = std::min(cursor.width - 1, int32_t((x - drawn.x) / placement.scaleX));
      row[x] = Over(source[cursorX], row[x]);
    }
  }
}

void CapturePainter::ClearRect(PixelBuffer& buffer, const DisplayRect& rect) {
  const DisplayRect area = Clip(rect, buffer.GetWidth(), buffer.GetHeight());
  const size_t rowBytes = size_t(area.width) * PixelBuffer::kBytesPerPixel;
  for (int32_t y = area.y; y < area.y + area.height; ++y) {
    std::memset(buffer.GetRow(y) + size_t(area.x) * PixelBuffer::kBytesPerPixel, 0, rowBytes);
  }
}

uint32_t CapturePainter::Over(uint32_t source, uint32_t destination) {
  // The top byte is alpha; keep is the destination's share.
  const uint32_t keep = 255 - (source >> 24);
  if (keep == 255) return destination;
  if (keep == 0) return source;
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t s = (source >> shift) & 0xFF, d = (destination >> shift) & 0xFF;
    // The source is already multiplied by its alpha. With alpha 128, s 64 and d 200, keep is 127
    // and the result 64 + 100 = 164. The cap stops a carry into the next channel.
    const uint32_t channel = std::min<uint32_t>(255, s + (d * keep + 127) / 255);
    result |= channel << shift;
  }
  return result;
}
