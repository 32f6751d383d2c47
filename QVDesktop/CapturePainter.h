#ifndef QVDESKTOP_CAPTUREPAINTER_H_
#define QVDESKTOP_CAPTUREPAINTER_H_

#include "platform/display/DisplayTypes.h"

class PixelBuffer;

// The drawing steps of a screen capture into a 32-bit BGRA pixel buffer.
// Every step clips to the buffer and writes rows with the buffer's own
// pitch; nothing allocates.
class CapturePainter {
 public:
  // Where the cursor's picture lands: its top left corner in buffer pixels
  // and the factors its picture is drawn at.
  struct CursorPlacement {
    double x;
    double y;
    double scaleX;
    double scaleY;
  };

  static qvplatform::DisplayRect Intersect(const qvplatform::DisplayRect& a, const qvplatform::DisplayRect& b);
  // The part of `area` inside a width x height picture at the origin.
  static qvplatform::DisplayRect Clip(const qvplatform::DisplayRect& area, int32_t width, int32_t height);

  // The image's top left part that fits, to the buffer's top left corner.
  static void Copy(const qvplatform::ScreenImage& image, PixelBuffer& buffer);
  // Zeroes the part of `outer` that is not `inner` (both inside the buffer).
  static void ClearAround(PixelBuffer& buffer, const qvplatform::DisplayRect& outer,
                          const qvplatform::DisplayRect& inner);
  // Blends the premultiplied cursor over the buffer, within `clip`.
  static void BlendCursor(const qvplatform::CursorImage& cursor, const CursorPlacement& placement,
                          PixelBuffer& buffer, const qvplatform::DisplayRect& clip);

 private:
  static void ClearRect(PixelBuffer& buffer, const qvplatform::DisplayRect& rect);
  static uint32_t Over(uint32_t source, uint32_t destination);
};

#endif  // QVDESKTOP_CAPTUREPAINTER_H_
