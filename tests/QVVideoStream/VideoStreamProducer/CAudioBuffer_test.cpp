// The accumulation buffer of the sound encoders.
#include "QVVideoStream/VideoStreamProducer/CAudioBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One frame is a left and a right float, 2 * 4 = 8 bytes, and the cases below count in frames and
// multiply by this to compare with the buffer's byte figures.
constexpr int kFrameBytes = 8;  // one stereo frame of floats

// Appends `frames` stereo frames whose left samples are first, first+1, ...
// and right samples their negatives.
int AppendCounting(CAudioBuffer& buffer, int frames, float first = 0.0f) {
  std::vector<float> left(frames), right(frames);
  for (int i = 0; i < frames; ++i) {
    left[i] = first + static_cast<float>(i);
    right[i] = -left[i];
  }
  // The size passed is that of one channel, not of both: 512 frames are announced as 2048 bytes,
  // yet the buffer grows by 4096 because it stores left and right together.
  return buffer.AppendStereo(left.data(), right.data(), static_cast<uint32_t>(frames * sizeof(float)));
}

// Copies the held bytes out as floats without consuming them, so a test can look at the contents
// and then go on using the same buffer.
std::vector<float> Held(const CAudioBuffer& buffer) {
  std::vector<float> samples(buffer.Used() / sizeof(float));
  std::memcpy(samples.data(), buffer.Data(), samples.size() * sizeof(float));
  return samples;
}

TEST(CAudioBufferTest, SetSizeRefusesSizesWithoutStorage) {
  CAudioBuffer buffer;
  EXPECT_EQ(buffer.SetSize(0), -1);
  EXPECT_EQ(buffer.SetSize(-8), -1);
  EXPECT_EQ(buffer.Capacity(), 0);
  EXPECT_EQ(AppendCounting(buffer, 1), -1) << "a buffer without storage takes nothing";
  ASSERT_EQ(buffer.SetSize(3840), 0);
  EXPECT_EQ(buffer.Capacity(), 3840);
  // Free counts against twice the configured capacity: 2 * 3840 = 7680 bytes while nothing is
  // held.
  EXPECT_EQ(buffer.Free(), 7680);
}

struct AppendCase {
  const char* name;
  int capacityFrames;
  int heldFrames;    // appended first
  int appendFrames;  // then this packet
  int result;
  int usedFramesAfter;
};

// GoogleTest finds this overload by the argument's type and prints the case's name on a failure
// instead of its raw bytes.
void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

class CAudioBufferAppendTest : public ::testing::TestWithParam<AppendCase> {};

// With a capacity of 480 frames the limit is 960. Holding 448 and adding 512 gives exactly 960 and
// is taken; holding 449 would give 961, so the packet is refused whole and the 449 frames stay as
// they were.
TEST_P(CAudioBufferAppendTest, TakesWhatFitsInTwiceTheCapacity) {
  const AppendCase& c = GetParam();
  CAudioBuffer buffer;
  ASSERT_EQ(buffer.SetSize(c.capacityFrames * kFrameBytes), 0);
  // A case that holds nothing still appends here with zero frames, so an empty packet has to
  // succeed on an empty buffer too.
  ASSERT_EQ(AppendCounting(buffer, c.heldFrames), 0);
  EXPECT_EQ(AppendCounting(buffer, c.appendFrames, 100.0f), c.result);
  EXPECT_EQ(buffer.Used(), c.usedFramesAfter * kFrameBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CAudioBufferAppendTest,
    ::testing::Values(AppendCase{"IntoEmpty", 480, 0, 512, 0, 512},
                      AppendCase{"UpToTwiceTheCapacity", 480, 448, 512, 0, 960},
                      AppendCase{"OneFrameTooMany", 480, 449, 512, -1, 449},
                      AppendCase{"LongerThanTheStorage", 480, 0, 961, -1, 0},
                      AppendCase{"EmptyPacket", 480, 10, 0, 0, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CAudioBufferTest, AppendInterleavesLeftAndRight) {
  CAudioBuffer buffer;
  ASSERT_EQ(buffer.SetSize(4 * kFrameBytes), 0);
  ASSERT_EQ(AppendCounting(buffer, 3, 1.0f), 0);
  EXPECT_EQ(Held(buffer), (std::vector<float>{1, -1, 2, -2, 3, -3}));
}

TEST(CAudioBufferTest, ConsumeMovesTheRestToTheFront) {
  CAudioBuffer buffer;
  ASSERT_EQ(buffer.SetSize(4 * kFrameBytes), 0);
  ASSERT_EQ(AppendCounting(buffer, 5, 1.0f), 0);
  buffer.Consume(3 * kFrameBytes);  // the rest overlaps where it came from
  EXPECT_EQ(Held(buffer), (std::vector<float>{4, -4, 5, -5}));
  // The new frame must land right behind the two that were moved, which shows that the write
  // position followed them to the front.
  ASSERT_EQ(AppendCounting(buffer, 1, 9.0f), 0);
  EXPECT_EQ(Held(buffer), (std::vector<float>{4, -4, 5, -5, 9, -9}));
  buffer.Consume(100 * kFrameBytes);
  EXPECT_EQ(buffer.Used(), 0) << "consuming more than is held empties the buffer";
}

TEST(CAudioBufferTest, ClearDropsTheSoundAndTheTimeStamp) {
  CAudioBuffer buffer;
  ASSERT_EQ(buffer.SetSize(4 * kFrameBytes), 0);
  ASSERT_EQ(AppendCounting(buffer, 2), 0);
  // A value other than zero, so that the zero expected after Clear can only come from Clear.
  buffer.SetTimeStamp(1234);
  buffer.Clear();
  EXPECT_EQ(buffer.Used(), 0);
  EXPECT_EQ(buffer.TimeStamp(), 0u);
}

// The result is a number of samples, while usedAfter is in bytes. An entry of 7 in out stands for
// a slot that ReadScaled must leave untouched, and out may have at most four entries, the size of
// the array it is compared with.
struct ReadCase {
  const char* name;
  int bytesPerSample;
  bool scale;
  int count;
  int result;
  std::vector<float> out;  // the first values written
  int usedAfter;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class CAudioBufferReadScaledTest : public ::testing::TestWithParam<ReadCase> {};

// The buffer holds 16 bytes: the floats 0.5, -0.25, 1.0, 0.0, which read
// as two doubles are whatever those bit patterns are.
TEST_P(CAudioBufferReadScaledTest, TakesCountSamplesFromTheFront) {
  const ReadCase& c = GetParam();
  CAudioBuffer buffer;
  ASSERT_EQ(buffer.SetSize(16), 0);
  const float left[] = {0.5f, 1.0f}, right[] = {-0.25f, 0.0f};
  ASSERT_EQ(buffer.AppendStereo(left, right, sizeof(left)), 0);
  float out[4] = {7, 7, 7, 7};
  EXPECT_EQ(buffer.ReadScaled(out, c.count, c.scale, c.bytesPerSample), c.result);
  for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(out[i], c.out[i]) << "sample " << i;
  EXPECT_EQ(buffer.Used(), c.usedAfter);
}

// Scaling multiplies by 32768, so 0.5 becomes 16384, and three floats take 12 of the 16 bytes.
// Five floats would need 20 bytes, so nothing is read or consumed. Two unscaled samples of two
// bytes are 4 bytes copied as they are, which is just the first float, 0.5, and leaves 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, CAudioBufferReadScaledTest,
    ::testing::Values(
        ReadCase{"FloatsScaled", 4, true, 3, 3, {16384.0f, -8192.0f, 32768.0f, 7.0f}, 4},
        ReadCase{"FloatsAsTheyAre", 4, false, 2, 2, {0.5f, -0.25f, 7.0f}, 8},
        ReadCase{"MoreThanHeld", 4, true, 5, 0, {7.0f}, 16},
        ReadCase{"ScaledSampleOfTwoBytes", 2, true, 2, 0, {7.0f}, 16},
        ReadCase{"BytesOfTwoAsTheyAre", 2, false, 2, 2, {0.5f, 7.0f}, 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CAudioBufferTest, ReadScaledReadsDoublesOfEightBytes) {
  CAudioBuffer buffer;
  ASSERT_EQ(buffer.SetSize(16), 0);
  // Two doubles laid out as the buffer's bytes: written through the float
  // interface as their halves.
  const double values[2] = {0.5, -0.125};
  float halves[4];
  std::memcpy(halves, values, sizeof(values));
  // AppendStereo interleaves left and right, so halves 0 and 2 go left and 1 and 3 go right to end
  // up in the order 0, 1, 2, 3, the original bytes of the two doubles.
  const float left[] = {halves[0], halves[2]}, right[] = {halves[1], halves[3]};
  ASSERT_EQ(buffer.AppendStereo(left, right, sizeof(left)), 0);
  float out[2] = {};
  EXPECT_EQ(buffer.ReadScaled(out, 2, true, 8), 2);
  EXPECT_EQ(out[0], 16384.0f);
  // -0.125 * 32768 = -4096, and the two samples of eight bytes use up all 16 bytes held.
  EXPECT_EQ(out[1], -4096.0f);
  EXPECT_EQ(buffer.Used(), 0);
}

}  // namespace
