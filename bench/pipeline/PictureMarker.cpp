#include "bench/pipeline/PictureMarker.h"

#include <cstddef>

namespace qvbench {

namespace {

constexpr uint8_t kDark = 16;
constexpr uint8_t kLight = 240;
constexpr int kThreshold = 128;
// Only the middle of a cell is read: its edges blur with its neighbours.
constexpr int kReadMargin = 16;

// Cell `index`: bit `index` for the first kBits cells, then the complements.
bool CellIsLight(int number, int index) {
  const int bit = (number >> (index % PictureMarker::kBits)) & 1;
  return index < PictureMarker::kBits ? bit != 0 : bit == 0;
}

}  // namespace

void PictureMarker::Paint(int number, uint8_t* bgra, int width) {
  number %= kNumbers;
  for (int index = 0; index < 2 * kBits; ++index) {
    const uint8_t value = CellIsLight(number, index) ? kLight : kDark;
    for (int y = kTop; y < kTop + kCell; ++y) {
      uint8_t* row = bgra + (static_cast<size_t>(y) * static_cast<size_t>(width) + kLeft + index * kCell) * 4;
      for (int x = 0; x < kCell; ++x) {
        row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = value;
        row[x * 4 + 3] = 0xFF;
      }
    }
  }
}

int PictureMarker::Read(const uint8_t* luma, int stride) {
  bool light[2 * kBits];
  for (int index = 0; index < 2 * kBits; ++index) {
    int sum = 0;
    int count = 0;
    for (int y = kTop + kReadMargin; y < kTop + kCell - kReadMargin; ++y) {
      const uint8_t* row = luma + static_cast<size_t>(y) * static_cast<size_t>(stride) + kLeft + index * kCell;
      for (int x = kReadMargin; x < kCell - kReadMargin; ++x, ++count) sum += row[x];
    }
    light[index] = sum / count >= kThreshold;
  }
  int number = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    if (light[bit] == light[bit + kBits]) return -1;  // a bit must differ from its complement
    if (light[bit]) number |= 1 << bit;
  }
  return number;
}

}  // namespace qvbench
