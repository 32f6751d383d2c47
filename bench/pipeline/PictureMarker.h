// A pool picture's number painted into its top-left corner as blocks that a
// lossy encoder keeps: four bits and their complements, each a 64x64 black
// or white square on the macroblock grid. Read back from the luma of a
// decoded picture it names the source picture, so that a grabbed stream,
// which shows whatever the screen showed at each grab, is compared with the
// right picture.
#pragma once

#include <cstdint>

namespace qvbench {

class PictureMarker {
 public:
  static constexpr int kBits = 4;
  static constexpr int kNumbers = 1 << kBits;
  static constexpr int kCell = 64;
  static constexpr int kLeft = 64;
  static constexpr int kTop = 64;

  // Paints `number` (taken modulo kNumbers) into a BGRA picture whose rows
  // are `width` pixels.
  static void Paint(int number, uint8_t* bgra, int width);
  // The number in a luma plane with `stride` bytes per row, or -1 when the
  // blocks do not read as a marker.
  static int Read(const uint8_t* luma, int stride);
};

}  // namespace qvbench
