#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_BILINEARSCALER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_BILINEARSCALER_H_

#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/AlignedBuffer.h"

// Resizes 32-bit pictures (four 8-bit channels) with linear interpolation
// in both directions, sampling at pixel centres. The taps and the row of
// work are made by Configure, so Scale allocates nothing: libyuv's own
// bilinear scaler takes a row buffer from the heap on every call.
class BilinearScaler {
 public:
  static constexpr int kChannels = 4;

  // False, with the scaler unusable, for an empty size or when the memory
  // cannot be had.
  bool Configure(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
  bool IsConfigured() const { return m_DstWidth > 0; }

  // Strides in bytes. The source must hold the configured source size.
  void Scale(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);

 private:
  // One output position: the first of two source samples and the weight of
  // the second, in 1/256.
  struct Tap {
    int32_t index;
    int32_t weight;
  };

  static void MakeTaps(int srcSize, int dstSize, Tap* taps);
  void BlendRows(const uint8_t* upper, const uint8_t* lower, int weight);
  void BlendColumns(uint8_t* dst) const;

  int m_SrcWidth = 0;
  int m_SrcHeight = 0;
  int m_DstWidth = 0;
  int m_DstHeight = 0;
  AlignedBuffer m_ColumnTaps;  // Tap[dstWidth], index in pixels
  AlignedBuffer m_RowTaps;     // Tap[dstHeight]
  AlignedBuffer m_Row;         // uint16_t[srcWidth * 4]: two source rows blended, x256
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_BILINEARSCALER_H_
