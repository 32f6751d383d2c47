// Plain records shared by every part of the display layer. All rectangles are
// in desktop pixels with the origin at the top left of the desktop.
#pragma once

#include <cstdint>
#include <vector>

namespace qvplatform {

// Identifies one display for as long as it stays online (an output on X).
using DisplayId = uint32_t;
// "No display": also the mirror target that switches mirroring off.
constexpr DisplayId kNoDisplay = 0;

struct DisplayRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const DisplayRect& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
  bool operator!=(const DisplayRect& other) const { return !(*this == other); }
  bool Contains(const DisplayRect& inner) const {
    return inner.x >= x && inner.y >= y && inner.width >= 0 && inner.height >= 0 &&
           int64_t(inner.x) + inner.width <= int64_t(x) + width &&
           int64_t(inner.y) + inner.height <= int64_t(y) + height;
  }
};

// One mode a display can show. The size is measured as the desktop measures
// it (points); the pixel size differs from it only on a high-density display.
struct DisplayMode {
  uint32_t id = 0;  // what SetMode needs to find the mode again
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixelWidth = 0;
  int32_t pixelHeight = 0;
  double refreshHz = 0;
  int32_t bitsPerPixel = 32;  // 32: 8 bits per colour channel, one byte unused
  bool usableForDesktop = true;
};

// One screen of the desktop: a display that does not mirror another.
struct ScreenRecord {
  DisplayId display = kNoDisplay;
  DisplayRect frame;        // in points
  double backingScale = 1;  // pixels per point
};

// Flag words of a reconfiguration notice.
namespace DisplayNotice {
constexpr uint32_t kBeginConfiguration = 0x1;  // alone: a change is about to happen
constexpr uint32_t kMoved = 0x2;
constexpr uint32_t kSetMain = 0x4;
constexpr uint32_t kSetMode = 0x8;
constexpr uint32_t kAdd = 0x10;
constexpr uint32_t kRemove = 0x20;
constexpr uint32_t kEnabled = 0x100;
constexpr uint32_t kDisabled = 0x200;
constexpr uint32_t kMirror = 0x400;
constexpr uint32_t kUnmirror = 0x800;
constexpr uint32_t kDesktopShapeChanged = 0x1000;
// Every flag that reports a completed change.
constexpr uint32_t kAnyChange = 0x1F3E;
}  // namespace DisplayNotice

// The pixels of one grab: 32-bit B, G, R, A in memory, alpha 0xFF.
struct ScreenImage {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t rowPitch = 0;  // bytes from one row to the next
};

// The cursor's picture: 32-bit B, G, R, A in memory, alpha premultiplied.
struct CursorImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t hotX = 0;
  int32_t hotY = 0;
  std::vector<uint32_t> pixels;  // width * height, row after row, 0xAARRGGBB
  uint64_t serial = 0;           // changes whenever the cursor's picture does
};

}  // namespace qvplatform
