/*
 * Computes the test picture from position and frame number alone, so a test can work out any
 * expected pixel itself with PixelAt.
 */
#include "platform/camera/FakeCameraPicture.h"

namespace qvplatform {

FakeCameraPicture::Bgra FakeCameraPicture::PixelAt(int x, int y, uint32_t sequence) {
  Bgra pixel;
  // For x 300, y 260, sequence 1: b is 44, g is 4, r is 1 | 8 | 32 = 41.
  pixel.b = static_cast<uint8_t>(x);
  pixel.g = static_cast<uint8_t>(y);
  // The high bits of both coordinates, and the frame.
  pixel.r = static_cast<uint8_t>((x >> 8) | ((y >> 8) << 3) | (sequence << 5));
  pixel.a = 0xFF;
  return pixel;
}

void FakeCameraPicture::FillBgr24(uint8_t* rows, int bytesPerRow, int width, int height, uint32_t sequence) {
  for (int y = 0; y < height; ++y) {
    uint8_t* out = rows + static_cast<long>(y) * bytesPerRow;
    for (int x = 0; x < width; ++x, out += 3) {
      const Bgra pixel = PixelAt(x, y, sequence);
      out[0] = pixel.b;
      out[1] = pixel.g;
      out[2] = pixel.r;
    }
  }
}

}  // namespace qvplatform
