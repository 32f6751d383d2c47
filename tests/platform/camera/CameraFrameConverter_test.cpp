/*
 * Checks the conversion of raw camera samples to BGRA on a picture of 4 by 2 pixels. Rows builds
 * samples with known colours and padded rows, Convert runs them through a freshly configured
 * converter, and ExpectPixel compares each output pixel. The remaining tests cover refusals:
 * samples that are too short or are not a JPEG fail in Convert, while unusable formats and
 * dimensions fail in Configure.
 */
#include "platform/camera/CameraFrameConverter.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace qvplatform {
namespace {

constexpr int kWidth = 4;
constexpr int kHeight = 2;

struct Bgra {
  int b, g, r, a;
};

std::vector<uint8_t> Convert(uint32_t fourcc, int bytesPerLine, const std::vector<uint8_t>& sample) {
  CameraFrameConverter converter;
  EXPECT_TRUE(converter.Configure(fourcc, kWidth, kHeight, bytesPerLine));
  // The output has no padding: 16 bytes per row, 32 in all. It starts at zero, so a pixel that is
  // never written shows up with alpha 0 where 255 is expected.
  std::vector<uint8_t> bgra(kWidth * 4 * kHeight, 0);
  EXPECT_TRUE(converter.Convert(sample.data(), sample.size(), bgra.data(), kWidth * 4));
  return bgra;
}

void ExpectPixel(const std::vector<uint8_t>& bgra, int x, int y, Bgra want, int tolerance,
                 const std::string& what) {
  // Four bytes per pixel in B, G, R, A order; pixel (2, 1) starts at byte (1 * 4 + 2) * 4 = 24.
  const uint8_t* p = &bgra[(y * kWidth + x) * 4];
  EXPECT_NEAR(p[0], want.b, tolerance) << what << " B at " << x << "," << y;
  EXPECT_NEAR(p[1], want.g, tolerance) << what << " G at " << x << "," << y;
  EXPECT_NEAR(p[2], want.r, tolerance) << what << " R at " << x << "," << y;
  // Alpha is compared exactly, since the tolerance is meant for colour rounding only.
  EXPECT_EQ(p[3], want.a) << what << " A at " << x << "," << y;
}

// Each format's sample shows, on every row, two pixels of one colour and
// two of another, with 4 bytes of row padding where the format has rows.
struct ConvertCase {
  std::string name;
  uint32_t fourcc;
  int bytesPerLine;
  std::vector<uint8_t> sample;
  Bgra left, right;
  int tolerance;
};

// The padding bytes are 0xEE, a value used in no picture row, so a converter that ignored the row
// pitch would read them as pixels from the second row on and miss the expected colours.
std::vector<uint8_t> Rows(const std::vector<uint8_t>& row, int padding, int rows) {
  std::vector<uint8_t> sample;
  for (int y = 0; y < rows; ++y) {
    sample.insert(sample.end(), row.begin(), row.end());
    sample.insert(sample.end(), padding, 0xEE);
  }
  return sample;
}

std::vector<ConvertCase> Cases() {
  const Bgra white{255, 255, 255, 255}, black{0, 0, 0, 255};
  // Two luma rows of 4 + 4 bytes are followed by one row of interleaved chroma at the same pitch,
  // 24 bytes in all. One chroma row serves both picture rows.
  std::vector<uint8_t> nv12 = Rows({235, 235, 16, 16}, 4, kHeight);
  const std::vector<uint8_t> nv12Chroma = Rows({128, 128, 128, 128}, 4, 1);
  nv12.insert(nv12.end(), nv12Chroma.begin(), nv12Chroma.end());
  // Planar and unpadded: 8 luma bytes, then 2 bytes for each chroma plane, 12 in all. Its case
  // passes 0 as bytes per line, so the converter has to work out the pitch itself.
  std::vector<uint8_t> i420 = Rows({235, 235, 16, 16}, 0, kHeight);
  i420.insert(i420.end(), {128, 128, 128, 128});
  return {
      // B, G, R in memory: exact.
      {"BGR24", V4L2_PIX_FMT_BGR24, 16, Rows({10, 20, 30, 10, 20, 30, 40, 50, 60, 40, 50, 60}, 4, kHeight),
       {10, 20, 30, 255}, {40, 50, 60, 255}, 0},
      // R, G, B in memory: the same colours the other way round.
      {"RGB24", V4L2_PIX_FMT_RGB24, 16, Rows({30, 20, 10, 30, 20, 10, 60, 50, 40, 60, 50, 40}, 4, kHeight),
       {10, 20, 30, 255}, {40, 50, 60, 255}, 0},
      // Limited-range luma 235 and 16 with neutral chroma: white and black.
      {"YUYV", V4L2_PIX_FMT_YUYV, 12, Rows({235, 128, 235, 128, 16, 128, 16, 128}, 4, kHeight), white, black, 2},
      {"UYVY", V4L2_PIX_FMT_UYVY, 12, Rows({128, 235, 128, 235, 128, 16, 128, 16}, 4, kHeight), white, black, 2},
      {"NV12", V4L2_PIX_FMT_NV12, 8, nv12, white, black, 2},
      {"YUV420", V4L2_PIX_FMT_YUV420, 0, i420, white, black, 2},
  };
}

void PrintTo(const ConvertCase& c, std::ostream* out) { *out << c.name; }

class ConvertTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTest, ConvertsToBgraHonouringTheRowPitch) {
  const ConvertCase& c = GetParam();
  const std::vector<uint8_t> bgra = Convert(c.fourcc, c.bytesPerLine, c.sample);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) ExpectPixel(bgra, x, y, x < 2 ? c.left : c.right, c.tolerance, c.name);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvertTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(CameraFrameConverterTest, RefusesSamplesShorterThanOnePicture) {
  CameraFrameConverter converter;
  ASSERT_TRUE(converter.Configure(V4L2_PIX_FMT_YUYV, kWidth, kHeight, 12));
  // 23 bytes, one less than two rows of 12. All the pixels would still fit, as the last one ends
  // at byte 20, but the converter is expected to want the full pitch for the last row too.
  const std::vector<uint8_t> sample(12 * kHeight - 1, 128);
  std::vector<uint8_t> bgra(kWidth * 4 * kHeight);
  EXPECT_FALSE(converter.Convert(sample.data(), sample.size(), bgra.data(), kWidth * 4));
}

TEST(CameraFrameConverterTest, RefusesABrokenJpeg) {
  CameraFrameConverter converter;
  ASSERT_TRUE(converter.Configure(V4L2_PIX_FMT_MJPEG, kWidth, kHeight, 0));
  // A JPEG begins with the bytes FF D8, so this can't be decoded. Configure sees no data and
  // accepts the format; the refusal has to come from Convert.
  const std::vector<uint8_t> sample(200, 0x42);
  std::vector<uint8_t> bgra(kWidth * 4 * kHeight);
  EXPECT_FALSE(converter.Convert(sample.data(), sample.size(), bgra.data(), kWidth * 4));
}

struct ConfigureCase {
  std::string name;
  uint32_t fourcc;
  int width, height, bytesPerLine;
};

void PrintTo(const ConfigureCase& c, std::ostream* out) { *out << c.name; }

class ConfigureRefusalTest : public ::testing::TestWithParam<ConfigureCase> {};

TEST_P(ConfigureRefusalTest, Refuses) {
  const ConfigureCase& c = GetParam();
  CameraFrameConverter converter;
  EXPECT_FALSE(converter.Configure(c.fourcc, c.width, c.height, c.bytesPerLine));
}

// Four YUYV pixels take 8 bytes, so a pitch of 7 is one too few. The other two cases use a V4L2
// format the converter does not take and a width of zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigureRefusalTest,
    ::testing::Values(ConfigureCase{"UnknownFormat", V4L2_PIX_FMT_SBGGR8, 4, 2, 0},
                      ConfigureCase{"RowsShorterThanTheWidth", V4L2_PIX_FMT_YUYV, 4, 2, 7},
                      ConfigureCase{"NoPixels", V4L2_PIX_FMT_YUYV, 0, 2, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qvplatform
