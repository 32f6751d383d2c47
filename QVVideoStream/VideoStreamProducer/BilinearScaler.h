#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_BILINEARSCALER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_BILINEARSCALER_H_

#include <cstddef>
#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/AlignedBuffer.h"

// Resizes 32-bit pictures (four 8-bit channels) with linear interpolation
// in both directions, sampling at pixel centres. Each output row blends two
// source rows into a kept row (libyuv's vector row blend), whose columns are
// then interpolated from a table of positions and weights made by Configure;
// a picture halved in both directions takes the rounded mean of every 2x2
// block, which is what the interpolation gives there.
// Scale allocates nothing.
//
// libyuv's own ARGBScale is not used: it takes a row from the heap on every
// call, and its column kernel weighs the two pixels by (127 - f) and f in
// 1/128 and truncates, which darkens every picture (white comes out 253).
class BilinearScaler {
 public:
  static constexpr int kChannels = 4;

  // False, with the scaler unusable, for an empty size or when the memory
  // cannot be had.
  bool Configure(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
  bool IsConfigured() const { return m_DstWidth > 0; }

  // Strides in bytes. The source must hold the configured source size.
  void Scale(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);

  // Two neighbouring output pixels of a row: for each, the byte offset in
  // the blended row of its left source pixel, and the weights of that pixel
  // and the next (in 1/128, summing to 128) repeated for the four channels.
  struct ColumnPair {
    uint8_t weights[16];
    int32_t offsets[2];
    int32_t unused[2];
  };
  using ColumnFilter = void (*)(const ColumnPair* pairs, const uint8_t* row, int dstWidth, uint8_t* dst);
  using BlockHalver = void (*)(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, int dstWidth);

 private:
  // The first sample's position and the step between samples, 16.16.
  struct Axis {
    int64_t start;
    int64_t step;
  };
  static Axis MakeAxis(int srcSize, int dstSize);
  void MakeColumnPairs();
  // The fastest kernels this processor runs.
  static ColumnFilter PickColumnFilter();
  static BlockHalver PickBlockHalver();

  void Interpolate(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
  void Halve(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) const;

  int m_SrcWidth = 0;
  int m_SrcHeight = 0;
  int m_DstWidth = 0;
  int m_DstHeight = 0;
  Axis m_Columns{0, 0};
  Axis m_Rows{0, 0};
  bool m_bHalving = false;
  ColumnFilter m_ColumnFilter = nullptr;
  BlockHalver m_BlockHalver = nullptr;
  AlignedBuffer m_ColumnPairs;  // ColumnPair[(dstWidth + 1) / 2]
  AlignedBuffer m_Row;          // two source rows blended, and a copy of the last pixel
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_BILINEARSCALER_H_
