/*
 * Loads BMP files with CamPlaceholderImage and checks the size, the row order and the refusal of
 * unsuitable files. The files come from the helpers in CamTestPictures.h, whose pixel colours
 * encode their position, and are written into a temporary folder that goes away with its
 * DataFolder object. A refused file must make Load return false and leave the image empty.
 */
#include "QVCam/CamPlaceholderImage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/QVCam/CamTestPictures.h"

namespace {

using qvtest::BmpBytes;
using qvtest::BmpLayout;

TEST(CamPlaceholderImageTest, TheShippedPictureIsA32BitBmp) {
  CamPlaceholderImage image;
  ASSERT_TRUE(image.Load(std::string(QV_SOURCE_DIR) + "/QVCam/data/invalid_camera.bmp"));
  EXPECT_EQ(image.width(), 160);
  EXPECT_EQ(image.height(), 120);
}

// Both row orders load as rows from the top.
TEST(CamPlaceholderImageTest, DrawsRowsFromTheTopInEitherFileOrder) {
  for (bool topDown : {false, true}) {
    qvtest::DataFolder folder;
    BmpLayout layout;
    layout.topDown = topDown;
    folder.WritePlaceholder(BmpBytes(3, 2, layout));
    CamPlaceholderImage image;
    ASSERT_TRUE(image.Load(folder.path() + "/invalid_camera.bmp"));
    std::vector<uint8_t> area(3 * 2 * 4, 0);
    // The area has the picture's own size, so centring shifts nothing and picture pixel (x, y)
    // lands at (x, y). A row is 3 x 4 = 12 bytes.
    image.DrawCentred(area.data(), 3 * 4, 3, 2);
    // Index 4 in rows of three pixels is 1 x 3 + 1, hence column 1 of the bottom row. With the
    // rows upside down it would show the pixel of row 0.
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + 4 * 4, area.begin() + 5 * 4), qvtest::PlaceholderPixel(1, 1))
        << "top-down " << topDown;
  }
}

struct RefusedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

void PrintTo(const RefusedFile& c, std::ostream* out) { *out << c.name; }

std::vector<RefusedFile> RefusedFiles() {
  BmpLayout bits24;
  bits24.bitsPerPixel = 24;
  BmpLayout compressed;
  compressed.compression = 1;  // run-length coded
  std::vector<uint8_t> truncated = BmpBytes(8, 8);
  // One byte less than the 8 x 8 x 4 = 256 bytes of pixels that the header still announces.
  truncated.resize(truncated.size() - 1);
  std::vector<uint8_t> notBmp = BmpBytes(2, 2);
  notBmp[0] = 'P';
  std::vector<uint8_t> huge = BmpBytes(2, 2);
  // The width is stored from offset 18 with the low byte first, so this second byte turns 2 into 2
  // + 0x40 x 256. The file still holds the pixels of a 2 x 2 picture.
  huge[19] = 0x40;  // width 16386
  return {{"TwentyFourBits", BmpBytes(4, 4, bits24)},
          {"Compressed", BmpBytes(4, 4, compressed)},
          {"PixelsCutShort", truncated},
          {"NotABmp", notBmp},
          {"WiderThanTheLimit", huge},
          {"Empty", {}}};
}

class RefusedPlaceholderTest : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(RefusedPlaceholderTest, LeavesNoPlaceholder) {
  qvtest::DataFolder folder;
  folder.WritePlaceholder(GetParam().bytes);
  CamPlaceholderImage image;
  EXPECT_FALSE(image.Load(folder.path() + "/invalid_camera.bmp"));
  EXPECT_TRUE(image.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedPlaceholderTest, ::testing::ValuesIn(RefusedFiles()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
