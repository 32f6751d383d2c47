/*
 * Checks the size and memory layout of MacVideoFrameBuffer, then the ring that
 * MacVideoFrameBufferList builds from such buffers. Create settles the pixel buffer's width,
 * height and row pitch, and everything read or copied later depends on that pitch rather than on
 * the picture's width. The list tests then follow creation, stepping, emptying and failure of the
 * ring.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "QVVideoStream/VideoStreamProducer/PixelBuffer.h"
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBuffer.h"
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBufferList.h"

namespace {

QVSRect Rect(float width, float height) { return QVSRect{0, 0, width, height}; }

// The first four values go to Create. The expected buffer takes the larger of nominal and capture
// for each side separately, so 1280 x 720 with 1000 x 1000 gives 1280 x 1000.
struct SizeCase {
  double nominalWidth, nominalHeight, captureWidth, captureHeight;
  int bufferWidth, bufferHeight;
};

class MacVideoFrameBufferSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MacVideoFrameBufferSizeTest, PixelBufferHoldsNominalPictureAndCapture) {
  const SizeCase& c = GetParam();
  MacVideoFrameBuffer buffer;
  ASSERT_TRUE(buffer.Create(c.nominalWidth, c.nominalHeight, c.captureWidth, c.captureHeight));
  // The nominal size loses its fraction and is not rounded: 1280.7 gives 1280.
  EXPECT_EQ(buffer.GetNominalWidth(), static_cast<int>(c.nominalWidth));
  EXPECT_EQ(buffer.GetNominalHeight(), static_cast<int>(c.nominalHeight));
  const PixelBuffer* pixels = buffer.GetPixelBuffer();
  EXPECT_EQ(pixels->GetWidth(), c.bufferWidth);
  EXPECT_EQ(pixels->GetHeight(), c.bufferHeight);
  EXPECT_GE(pixels->GetBytesPerRow(), c.bufferWidth * 4);
  EXPECT_EQ(pixels->GetBytesPerRow() % 64, 0);
  // An aligned start together with a pitch divisible by 64 puts every row on a 64-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 64, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MacVideoFrameBufferSizeTest,
    ::testing::Values(SizeCase{1280, 720, 1920, 1080, 1920, 1080},  // capture larger
                      SizeCase{1920, 1080, 1280, 720, 1920, 1080},  // nominal larger
                      SizeCase{1280.7, 720.2, 0, 0, 1280, 720},     // truncated
                      // Larger in area but lower: both must still fit.
                      SizeCase{1280, 720, 1000, 1000, 1280, 1000},
                      SizeCase{1366, 768, 1366, 768, 1366, 768}));  // 5464-byte rows padded to 5504

TEST(MacVideoFrameBufferTest, CreateFailsForAnEmptySize) {
  MacVideoFrameBuffer buffer;
  EXPECT_FALSE(buffer.Create(0, 720, 0, 0));
  EXPECT_EQ(buffer.GetData(), nullptr);
  // Starts as a non-null pointer, so the null found afterwards must have been written by CopyData.
  void* copy = &buffer;
  buffer.CopyData(&copy);
  EXPECT_EQ(copy, nullptr);
}

TEST(MacVideoFrameBufferTest, CopyKeepsRowPitchAndTakesOnlyThePicture) {
  // 1366 pixels make 5464 bytes, padded to 5504: a copy that ignored the
  // pitch would shift every row after the first.
  MacVideoFrameBuffer buffer;
  // The capture size makes the buffer larger than the picture, so rows hold at least 7680 bytes,
  // of which the picture fills 5464.
  ASSERT_TRUE(buffer.Create(1366, 768, 1920, 1080));
  PixelBuffer* pixels = buffer.GetPixelBuffer();
  const int pitch = pixels->GetBytesPerRow();
  // Marks everything outside the picture, so that bytes copied from there would show up as
  // non-zero padding below.
  std::memset(pixels->GetBaseAddress(), 0xEE, static_cast<size_t>(pitch) * pixels->GetHeight());
  for (int y = 0; y < 768; ++y) {
    uint8_t* row = pixels->GetRow(y);
    // Adding 7 per row makes neighbouring rows differ, which exposes a copy that is off by a row.
    for (int x = 0; x < 1366 * 4; ++x) row[x] = static_cast<uint8_t>(y * 7 + x);
  }

  void* copy = nullptr;
  buffer.CopyData(&copy);
  ASSERT_NE(copy, nullptr);
  const uint8_t* copied = static_cast<const uint8_t*>(copy);
  for (int y = 0; y < 768; ++y) {
    ASSERT_EQ(std::memcmp(copied + y * pitch, pixels->GetRow(y), 1366 * 4), 0) << "row " << y;
    for (int x = 1366 * 4; x < pitch; ++x) ASSERT_EQ(copied[y * pitch + x], 0) << "padding of row " << y;
  }
  // The caller owns the copy and returns it through FreeData, which must also accept null.
  buffer.FreeData(copy);
  buffer.FreeData(nullptr);
}

TEST(MacVideoFrameBufferListTest, CreateMakesTheRingAndZeroEmptiesIt) {
  MacVideoFrameBufferList list;
  ASSERT_TRUE(list.Init());
  ASSERT_TRUE(list.Create(2, Rect(1280, 720), Rect(1920, 1080)));
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_NE(list.GetBuffer(0), list.GetBuffer(1));
  EXPECT_EQ(list.GetBuffer(1)->GetPixelBuffer()->GetWidth(), 1920);
  EXPECT_EQ(list.GetBuffer(1)->GetNominalWidth(), 1280);

  // A count of zero succeeds and drops the existing ring; stepping through an empty ring must then
  // report no wrap.
  ASSERT_TRUE(list.Create(0, Rect(1280, 720), Rect(1920, 1080)));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.Current(), nullptr);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Next(), 0);
}

// Next returns 1 only on the step that brings the index back to 0; with two buffers that is the
// second call.
TEST(MacVideoFrameBufferListTest, NextWalksTheRingAndReportsTheWrap) {
  MacVideoFrameBufferList list;
  ASSERT_TRUE(list.Create(2, Rect(64, 64), Rect(64, 64)));
  VSFrameBuffer* first = list.First();
  EXPECT_EQ(first, list.GetBuffer(0));
  EXPECT_EQ(list.Next(), 0);
  EXPECT_EQ(list.GetIndex(), 1);
  EXPECT_EQ(list.Current(), list.GetBuffer(1));
  EXPECT_EQ(list.Next(), 1);
  EXPECT_EQ(list.GetIndex(), 0);
  EXPECT_EQ(list.Current(), first);
}

TEST(MacVideoFrameBufferListTest, FailedCreateLeavesTheRingEmpty) {
  MacVideoFrameBufferList list;
  ASSERT_TRUE(list.Create(3, Rect(64, 64), Rect(64, 64)));
  // Rows too long for any pitch: every buffer fails.
  EXPECT_FALSE(list.Create(2, Rect(6e8f, 1), Rect(0, 0)));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.Current(), nullptr);
}

}  // namespace
