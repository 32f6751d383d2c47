#include "QVVideoStream/VideoStreamProducer/BilinearScaler.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr int kWeightOne = 256;

}  // namespace

bool BilinearScaler::Configure(int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
  m_DstWidth = 0;
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return false;
  const size_t rowValues = static_cast<size_t>(srcWidth) * kChannels;
  if (!m_ColumnTaps.Reserve(sizeof(Tap) * static_cast<size_t>(dstWidth)) ||
      !m_RowTaps.Reserve(sizeof(Tap) * static_cast<size_t>(dstHeight)) ||
      !m_Row.Reserve(sizeof(uint16_t) * rowValues)) {
    return false;
  }
  MakeTaps(srcWidth, dstWidth, reinterpret_cast<Tap*>(m_ColumnTaps.data()));
  MakeTaps(srcHeight, dstHeight, reinterpret_cast<Tap*>(m_RowTaps.data()));
  m_SrcWidth = srcWidth;
  m_SrcHeight = srcHeight;
  m_DstWidth = dstWidth;
  m_DstHeight = dstHeight;
  return true;
}

void BilinearScaler::MakeTaps(int srcSize, int dstSize, Tap* taps) {
  const double step = static_cast<double>(srcSize) / dstSize;
  for (int d = 0; d < dstSize; ++d) {
    double position = (d + 0.5) * step - 0.5;
    if (position < 0.0) position = 0.0;
    int index = static_cast<int>(std::floor(position));
    int weight = static_cast<int>(std::lround((position - index) * kWeightOne));
    if (weight == kWeightOne) {
      ++index;
      weight = 0;
    }
    if (index >= srcSize - 1) {
      index = srcSize - 1;
      weight = 0;
    }
    taps[d] = Tap{index, weight};
  }
}

void BilinearScaler::Scale(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  if (!IsConfigured()) return;
  const Tap* rows = reinterpret_cast<const Tap*>(m_RowTaps.data());
  for (int y = 0; y < m_DstHeight; ++y) {
    const uint8_t* upper = src + static_cast<ptrdiff_t>(rows[y].index) * srcStride;
    // A zero weight never reads the lower row, which may lie past the picture.
    const uint8_t* lower = rows[y].weight ? upper + srcStride : upper;
    BlendRows(upper, lower, rows[y].weight);
    BlendColumns(dst + static_cast<ptrdiff_t>(y) * dstStride);
  }
}

void BilinearScaler::BlendRows(const uint8_t* upper, const uint8_t* lower, int weight) {
  uint16_t* row = reinterpret_cast<uint16_t*>(m_Row.data());
  const int upperWeight = kWeightOne - weight;
  const int values = m_SrcWidth * kChannels;
  for (int i = 0; i < values; ++i) {
    row[i] = static_cast<uint16_t>(upper[i] * upperWeight + lower[i] * weight);
  }
}

void BilinearScaler::BlendColumns(uint8_t* dst) const {
  const uint16_t* row = reinterpret_cast<const uint16_t*>(m_Row.data());
  const Tap* columns = reinterpret_cast<const Tap*>(m_ColumnTaps.data());
  for (int x = 0; x < m_DstWidth; ++x) {
    const uint16_t* left = row + columns[x].index * kChannels;
    const uint16_t* right = columns[x].weight ? left + kChannels : left;
    const int weight = columns[x].weight;
    const int leftWeight = kWeightOne - weight;
    for (int c = 0; c < kChannels; ++c) {
      // Both weights are in 1/256, so the sum is in 1/65536.
      dst[x * kChannels + c] =
          static_cast<uint8_t>((left[c] * leftWeight + right[c] * weight + 32768) >> 16);
    }
  }
}
