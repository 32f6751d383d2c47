// The scaler against linear interpolation computed in double at every
// output pixel's centre, on pictures of random pixels, where any slip of
// position, weight or rounding shows; and its vector kernels against its
// plain ones.
#include <gtest/gtest.h>
#include <libyuv/cpu_id.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/BilinearScaler.h"

namespace {

constexpr int kChannels = BilinearScaler::kChannels;

struct ScaleCase {
  int srcWidth, srcHeight, dstWidth, dstHeight;
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
  *out << c.srcWidth << "x" << c.srcHeight << " to " << c.dstWidth << "x" << c.dstHeight;
}

// Exactly 1.5 or 2 times smaller: every weight is a multiple of 1/4.
bool IsExactRatio(const ScaleCase& c) {
  return c.srcWidth * c.dstHeight == c.srcHeight * c.dstWidth &&
         (2 * c.srcWidth == 3 * c.dstWidth || c.srcWidth == 2 * c.dstWidth);
}

bool IsHalving(const ScaleCase& c) { return c.srcWidth == 2 * c.dstWidth && c.srcHeight == 2 * c.dstHeight; }

// Packed rows of random bytes, the vector exactly as large as the picture,
// so that a read past it is caught by the address sanitizer.
std::vector<uint8_t> RandomPicture(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * kChannels);
  for (uint8_t& value : picture) value = static_cast<uint8_t>(byte(random));
  return picture;
}

std::vector<uint8_t> Scale(const ScaleCase& c, const std::vector<uint8_t>& source) {
  BilinearScaler scaler;
  EXPECT_TRUE(scaler.Configure(c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight));
  std::vector<uint8_t> scaled(static_cast<size_t>(c.dstWidth) * c.dstHeight * kChannels);
  scaler.Scale(source.data(), c.srcWidth * kChannels, scaled.data(), c.dstWidth * kChannels);
  return scaled;
}

// Where output pixel `d` samples the source: its centre when shrinking,
// first and last pixels on first and last pixels when growing.
double SamplePosition(int d, int srcSize, int dstSize) {
  if (dstSize <= srcSize) return (d + 0.5) * srcSize / dstSize - 0.5;
  return static_cast<double>(d) * (srcSize - 1) / (dstSize - 1);
}

double Interpolated(const std::vector<uint8_t>& source, const ScaleCase& c, int x, int y, int channel) {
  const double px = std::min(SamplePosition(x, c.srcWidth, c.dstWidth), c.srcWidth - 1.0);
  const double py = std::min(SamplePosition(y, c.srcHeight, c.dstHeight), c.srcHeight - 1.0);
  const int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
  const int x1 = std::min(x0 + 1, c.srcWidth - 1), y1 = std::min(y0 + 1, c.srcHeight - 1);
  const double fx = px - x0, fy = py - y0;
  auto at = [&](int sx, int sy) { return source[(static_cast<size_t>(sy) * c.srcWidth + sx) * kChannels + channel]; };
  const double upper = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
  const double lower = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
  return upper * (1 - fy) + lower * fy;
}

int BlockMean(const std::vector<uint8_t>& source, const ScaleCase& c, int x, int y, int channel) {
  auto at = [&](int sx, int sy) { return source[(static_cast<size_t>(sy) * c.srcWidth + sx) * kChannels + channel]; };
  return (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1) + 2) / 4;
}

// Scales with libyuv's plain kernels in place of its vector ones.
class PlainKernels {
 public:
  PlainKernels() { libyuv::MaskCpuFlags(1); }
  ~PlainKernels() { libyuv::MaskCpuFlags(-1); }
};

class BilinearScalerTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(BilinearScalerTest, InterpolatesAtEveryPixelsCentre) {
  const ScaleCase& c = GetParam();
  const std::vector<uint8_t> source = RandomPicture(c.srcWidth, c.srcHeight, 1);
  const std::vector<uint8_t> scaled = Scale(c, source);
  // Rows are blended to 8 bits before the columns, so an exact ratio is off
  // by at most one; other ratios also round their weights to 1/128 and
  // 1/256.
  const double tolerance = IsExactRatio(c) ? 1.0 : 3.0;
  double errorSum = 0;
  for (int y = 0; y < c.dstHeight; ++y) {
    for (int x = 0; x < c.dstWidth; ++x) {
      for (int channel = 0; channel < kChannels; ++channel) {
        const int value = scaled[(static_cast<size_t>(y) * c.dstWidth + x) * kChannels + channel];
        if (IsHalving(c)) {
          ASSERT_EQ(value, BlockMean(source, c, x, y, channel)) << x << "," << y << " channel " << channel;
          continue;
        }
        const double error = value - Interpolated(source, c, x, y, channel);
        errorSum += error;
        ASSERT_LE(std::fabs(error), tolerance) << x << "," << y << " channel " << channel;
      }
    }
  }
  // No drift to darker or lighter: rounding goes both ways.
  EXPECT_LT(std::fabs(errorSum / scaled.size()), 0.5);
}

TEST_P(BilinearScalerTest, VectorKernelsGiveThePlainKernelsPixels) {
  const ScaleCase& c = GetParam();
  const std::vector<uint8_t> source = RandomPicture(c.srcWidth, c.srcHeight, 2);
  const std::vector<uint8_t> vector = Scale(c, source);
  std::vector<uint8_t> plain;
  {
    PlainKernels kernels;
    plain = Scale(c, source);
  }
  EXPECT_EQ(vector, plain);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BilinearScalerTest,
                         ::testing::Values(ScaleCase{480, 270, 320, 180},    // 1.5 times smaller
                                           ScaleCase{480, 270, 240, 134},    // 2 times smaller, the height made even
                                           ScaleCase{482, 272, 241, 136},    // halved, an odd width
                                           ScaleCase{1366, 768, 910, 512},   // 1.5 times smaller, not exactly
                                           ScaleCase{101, 61, 67, 41},       // odd sizes everywhere
                                           ScaleCase{64, 36, 96, 54}));      // growing

TEST(BilinearScalerConfigureTest, RefusesEmptySizes) {
  BilinearScaler scaler;
  for (const ScaleCase& c : {ScaleCase{0, 10, 5, 5}, ScaleCase{10, 10, 0, 5}, ScaleCase{10, -1, 5, 5}}) {
    EXPECT_FALSE(scaler.Configure(c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight));
    EXPECT_FALSE(scaler.IsConfigured());
  }
}

}  // namespace
