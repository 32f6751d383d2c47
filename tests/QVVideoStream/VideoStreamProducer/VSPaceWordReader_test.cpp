// What the gate's own tests cannot reach through a stream: a read that
// reports more bytes than were asked for, and source sizes at the limit of
// their field.
#include "QVVideoStream/VideoStreamProducer/VSPaceWordReader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(VSPaceWordReaderTest, AReadNeverCountsMoreThanTheWordStillMisses) {
  VSPaceWordReader reader;
  const uint8_t half[] = {0x13, 0x00, 0x18, 0x66};  // kHalf, little-endian
  std::memcpy(reader.Space(), half, 2);
  reader.Received(2);
  EXPECT_EQ(reader.TakeWord(), 0u) << "half a word is no word";
  EXPECT_EQ(reader.Missing(), 2u);
  std::memcpy(reader.Space(), half + 2, 2);
  reader.Received(1000);  // a stream that over-reports
  ASSERT_TRUE(reader.Complete());
  EXPECT_EQ(reader.TakeWord(), VSPaceWordReader::kHalf);
  EXPECT_EQ(reader.Missing(), VSPaceWordReader::kWordSize);
}

TEST(VSPaceWordReaderTest, TheDestinationSizeIsEvenAndStaysInItsField) {
  struct Case {
    uint32_t word;
    uint32_t src_width, src_height;
    bool changed;
    uint32_t dst_width, dst_height;
    float scale;
  };
  const Case cases[] = {
      {VSPaceWordReader::kHalf, 1921, 1081, true, 960, 540, 2.0f},
      {VSPaceWordReader::kOneAndHalf, 1920, 1080, true, 1280, 720, 1.5f},
      {VSPaceWordReader::kFullSize, 0xFFFFFFFFu, 0xFFFFFFFEu, true, 0xFFFFFFFEu, 0xFFFFFFFEu,
       1.0f},
      {VSPaceWordReader::kOneAndHalf, 0xFFFFFFFFu, 3, true, 0xAAAAAAAAu, 2, 1.5f},
      // An unknown word at or above the full size keeps the scale but
      // reconfigures all the same.
      {0x66180014, 1001, 641, true, 1000, 640, 1.0f},
      {VSPaceWordReader::kNoChange, 1920, 1080, false, 7, 7, 1.0f},
      {VSPaceWordReader::kIgnored, 1920, 1080, false, 7, 7, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " " << c.src_width);
    tVideoConfig config{};
    config.srcWidth = c.src_width;
    config.srcHeight = c.src_height;
    config.dstWidth = config.dstHeight = 7;
    config.scale = 1.0f;
    EXPECT_EQ(VSPaceWordReader::Apply(c.word, &config), c.changed);
    EXPECT_EQ(config.dstWidth, c.dst_width);
    EXPECT_EQ(config.dstHeight, c.dst_height);
    EXPECT_EQ(config.scale, c.scale);
    EXPECT_EQ(config.kind, c.changed ? uint32_t{kVideoConfig_Release} : 0u);
  }
}

}  // namespace
