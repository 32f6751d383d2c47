#ifndef PLATFORM_CAMERA_FAKECAMERAPICTURE_H_
#define PLATFORM_CAMERA_FAKECAMERAPICTURE_H_

#include <cstdint>

namespace qvplatform {

// The picture the fake camera films: every pixel encodes its own
// coordinates and the frame's number, so a test can tell a shifted, cut or
// stale picture from the right one.
class FakeCameraPicture {
 public:
  struct Bgra {
    uint8_t b, g, r, a;
  };

  static Bgra PixelAt(int x, int y, uint32_t sequence);
  // The picture of frame `sequence` as the camera sends it: B, G, R bytes.
  static void FillBgr24(uint8_t* rows, int bytesPerRow, int width, int height, uint32_t sequence);
};

}  // namespace qvplatform

#endif  // PLATFORM_CAMERA_FAKECAMERAPICTURE_H_
