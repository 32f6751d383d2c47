#include "QVVideoStream/VideoStreamProducer/BilinearScaler.h"

#include <libyuv/cpu_id.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_row.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define QV_SCALER_X86 1
#endif

namespace {

constexpr int64_t kOne = 1 << 16;
constexpr int kWeightBits = 7;
constexpr int kWeightOne = 1 << kWeightBits;

using ColumnPair = BilinearScaler::ColumnPair;
constexpr int kChannels = BilinearScaler::kChannels;

// out = (left x (128 - f) + right x f + 64) / 128, channel by channel.
void FilterColumns(const ColumnPair* pairs, const uint8_t* row, int dstWidth, uint8_t* dst) {
  for (int x = 0; x < dstWidth; ++x) {
    const ColumnPair& pair = pairs[x / 2];
    const uint8_t* left = row + pair.offsets[x % 2];
    const int weight = pair.weights[(x % 2) * 8 + 1];
    for (int c = 0; c < kChannels; ++c) {
      const int difference = left[kChannels + c] - left[c];
      dst[x * kChannels + c] = static_cast<uint8_t>(left[c] + ((weight * difference + kWeightOne / 2) >> kWeightBits));
    }
  }
}

#if defined(QV_SCALER_X86)
// The same sums, two pixels at a time: the samples, made signed by taking
// 128 off, are multiplied by the unsigned weights and added pairwise
// (pmaddubsw); 128 x 128 and the rounding half are added back.
__attribute__((target("ssse3"))) void FilterColumnsSsse3(const ColumnPair* pairs, const uint8_t* row, int dstWidth,
                                                          uint8_t* dst) {
  const __m128i byChannel = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m128i signBias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i unbias = _mm_set1_epi16(128 * kWeightOne + kWeightOne / 2);
  int x = 0;
  for (; x + 2 <= dstWidth; x += 2, ++pairs) {
    const __m128i left = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + pairs->offsets[0]));
    const __m128i right = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + pairs->offsets[1]));
    const __m128i samples = _mm_xor_si128(_mm_shuffle_epi8(_mm_unpacklo_epi64(left, right), byChannel), signBias);
    const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs->weights));
    const __m128i sums = _mm_add_epi16(_mm_maddubs_epi16(weights, samples), unbias);
    const __m128i pixels = _mm_srli_epi16(sums, kWeightBits);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x * kChannels), _mm_packus_epi16(pixels, pixels));
  }
  if (x < dstWidth) FilterColumns(pairs, row, 1, dst + x * kChannels);
}

// The rounded mean of each 2x2 block, two output pixels at a time, in 16-bit
// sums (libyuv's own vector kernel averages twice, rounding up each time).
__attribute__((target("sse2"))) void HalveSse2(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, int dstWidth) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(2);
  int x = 0;
  for (; x + 2 <= dstWidth; x += 2) {
    const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 2 * kChannels));
    const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + srcStride + x * 2 * kChannels));
    // Pixels 0 and 1 of the four, then 2 and 3, each column summed.
    const __m128i first = _mm_add_epi16(_mm_unpacklo_epi8(upper, zero), _mm_unpacklo_epi8(lower, zero));
    const __m128i second = _mm_add_epi16(_mm_unpackhi_epi8(upper, zero), _mm_unpackhi_epi8(lower, zero));
    const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second));
    const __m128i pixels = _mm_srli_epi16(_mm_add_epi16(sums, half), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x * kChannels), _mm_packus_epi16(pixels, pixels));
  }
  if (x < dstWidth) libyuv::ScaleARGBRowDown2Box_C(src + x * 2 * kChannels, srcStride, dst + x * kChannels, 1);
}
#endif

}  // namespace

BilinearScaler::ColumnFilter BilinearScaler::PickColumnFilter() {
#if defined(QV_SCALER_X86)
  if (libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3)) return FilterColumnsSsse3;
#endif
  return FilterColumns;
}

BilinearScaler::BlockHalver BilinearScaler::PickBlockHalver() {
#if defined(QV_SCALER_X86)
  if (libyuv::TestCpuFlag(libyuv::kCpuHasSSE2)) return HalveSse2;
#endif
  return libyuv::ScaleARGBRowDown2Box_C;
}

BilinearScaler::Axis BilinearScaler::MakeAxis(int srcSize, int dstSize) {
  if (dstSize <= srcSize) {
    // Output pixel d covers source pixels [d, d + 1) x step; its centre is
    // sampled, which for any shrinking lies at or right of the first centre.
    const int64_t step = (static_cast<int64_t>(srcSize) << 16) / dstSize;
    return Axis{step / 2 - kOne / 2, step};
  }
  // Growing: the first and last samples sit on the first and last pixels,
  // so that no sample falls outside the picture.
  return Axis{0, (static_cast<int64_t>(srcSize - 1) << 16) / (dstSize - 1)};
}

void BilinearScaler::MakeColumnPairs() {
  ColumnPair* pairs = reinterpret_cast<ColumnPair*>(m_ColumnPairs.data());
  for (int x = 0; x < m_DstWidth; ++x) {
    const int64_t position = m_Columns.start + x * m_Columns.step;
    int64_t left = position >> 16;
    int weight = static_cast<int>(((position & (kOne - 1)) + (kOne >> (kWeightBits + 1))) >> (16 - kWeightBits));
    if (weight == kWeightOne) {
      ++left;
      weight = 0;
    }
    ColumnPair& pair = pairs[x / 2];
    pair.offsets[x % 2] = static_cast<int32_t>(left * kChannels);
    for (int c = 0; c < kChannels; ++c) {
      pair.weights[(x % 2) * 8 + 2 * c] = static_cast<uint8_t>(kWeightOne - weight);
      pair.weights[(x % 2) * 8 + 2 * c + 1] = static_cast<uint8_t>(weight);
    }
  }
}

bool BilinearScaler::Configure(int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
  m_DstWidth = 0;
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return false;
  const size_t pairs = (static_cast<size_t>(dstWidth) + 1) / 2;
  // The column kernels read one pixel right of every sample's left pixel.
  if (!m_Row.Reserve((static_cast<size_t>(srcWidth) + 1) * kChannels) ||
      !m_ColumnPairs.Reserve(pairs * sizeof(ColumnPair))) {
    return false;
  }
  std::memset(m_ColumnPairs.data(), 0, pairs * sizeof(ColumnPair));
  m_SrcWidth = srcWidth;
  m_SrcHeight = srcHeight;
  m_DstWidth = dstWidth;
  m_DstHeight = dstHeight;
  m_Columns = MakeAxis(srcWidth, dstWidth);
  m_Rows = MakeAxis(srcHeight, dstHeight);
  MakeColumnPairs();
  m_bHalving = srcWidth == 2 * dstWidth && srcHeight == 2 * dstHeight;
  m_ColumnFilter = PickColumnFilter();
  m_BlockHalver = PickBlockHalver();
  return true;
}

void BilinearScaler::Scale(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  if (!IsConfigured()) return;
  if (m_bHalving) {
    Halve(src, srcStride, dst, dstStride);
  } else {
    Interpolate(src, srcStride, dst, dstStride);
  }
}

void BilinearScaler::Interpolate(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  const int rowBytes = m_SrcWidth * kChannels;
  const int64_t lastRow = static_cast<int64_t>(m_SrcHeight - 1) << 16;
  const ColumnPair* pairs = reinterpret_cast<const ColumnPair*>(m_ColumnPairs.data());
  uint8_t* row = m_Row.data();
  for (int y = 0; y < m_DstHeight; ++y) {
    const int64_t position = std::min(m_Rows.start + y * m_Rows.step, lastRow);
    const uint8_t* upper = src + static_cast<ptrdiff_t>(position >> 16) * srcStride;
    const int fraction = static_cast<int>((position >> 8) & 0xFF);
    // A zero fraction never reads the lower row, which may lie past the picture.
    const uint8_t* lower = fraction ? upper + srcStride : upper;
    libyuv::InterpolatePlane(upper, 0, lower, 0, row, 0, rowBytes, 1, fraction);
    std::memcpy(row + rowBytes, row + rowBytes - kChannels, kChannels);
    m_ColumnFilter(pairs, row, m_DstWidth, dst + static_cast<ptrdiff_t>(y) * dstStride);
  }
}

void BilinearScaler::Halve(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) const {
  for (int y = 0; y < m_DstHeight; ++y) {
    m_BlockHalver(src + static_cast<ptrdiff_t>(2 * y) * srcStride, srcStride, dst + static_cast<ptrdiff_t>(y) * dstStride,
                  m_DstWidth);
  }
}
