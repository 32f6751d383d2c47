// The AAC sound encoder: the ADTS header it writes and the records it emits.
// That the sound itself survives is checked by ffmpeg in the integration
// test.
#include "QVVideoStream/VideoStreamProducer/VSAudioEncoderAAC.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/AdtsHeader.h"
#include "common/FacilityRegistry.h"
#include "tests/QVVideoStream/VideoStreamProducer/StereoPackets.h"
#include "tests/QVVideoStream/VideoStreamProducer/VSAudioEncoderAACHarness.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

constexpr uint32_t kFirstTime = 50000;

// The header fields as a reader of ADTS takes them apart.
struct AdtsFields {
  int syncWord, id, layer, protectionAbsent, profile, rateIndex, channels, frameLength, fullness, blocks;
};

AdtsFields ParseAdts(const uint8_t* h) {
  return {(h[0] << 4) | (h[1] >> 4),
          (h[1] >> 3) & 1,
          (h[1] >> 1) & 3,
          h[1] & 1,
          h[2] >> 6,
          (h[2] >> 2) & 0xF,
          ((h[2] & 1) << 2) | (h[3] >> 6),
          ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5),
          ((h[5] & 0x1F) << 6) | (h[6] >> 2),
          h[6] & 3};
}

struct AdtsCase {
  int rate;
  int channels;
  int payload;
  std::array<uint8_t, 7> header;
};

std::ostream& operator<<(std::ostream& out, const AdtsCase& c) {
  return out << c.rate << " Hz, " << c.channels << " channels, " << c.payload << " bytes";
}

class AdtsHeaderLayout : public ::testing::TestWithParam<AdtsCase> {};

// Written by hand, bit by bit, from the ADTS layout: sync 0xFFF, id 1
// (MPEG-2), layer 0, no CRC, profile 1 (LC), the rate index, private 0, the
// channel configuration, four zero flags, the 13-bit length of header and
// payload, fullness 0x7FF, one raw block.
const AdtsCase kAdtsCases[] = {
    {48000, 2, 100, {0xFF, 0xF9, 0x4C, 0x80, 0x0D, 0x7F, 0xFC}},   // length 107
    {44100, 2, 0, {0xFF, 0xF9, 0x50, 0x80, 0x00, 0xFF, 0xFC}},     // length 7
    {32000, 1, 8184, {0xFF, 0xF9, 0x54, 0x43, 0xFF, 0xFF, 0xFC}},  // length 8191, all 13 bits
    {8000, 7, 2041, {0xFF, 0xF9, 0x6D, 0xC1, 0x00, 0x1F, 0xFC}},   // length 2048; configuration 7 spans bytes
    {96000, 2, 1, {0xFF, 0xF9, 0x40, 0x80, 0x01, 0x1F, 0xFC}},     // length 8
    {7350, 2, 1529, {0xFF, 0xF9, 0x70, 0x80, 0xC0, 0x1F, 0xFC}},   // length 1536
};

TEST_P(AdtsHeaderLayout, WritesEveryField) {
  const AdtsCase& c = GetParam();
  std::array<uint8_t, 7> header{};
  ASSERT_TRUE(AdtsHeader::Write(header.data(), c.rate, c.channels, c.payload));
  EXPECT_EQ(header, c.header);
}

INSTANTIATE_TEST_SUITE_P(VSAudioEncoderAACAdts, AdtsHeaderLayout, ::testing::ValuesIn(kAdtsCases));

TEST(VSAudioEncoderAACAdts, RefusesWhatTheHeaderCannotState) {
  struct Case {
    int rate, channels, payload;
  } const cases[] = {{44000, 2, 10}, {48000, 0, 10}, {48000, 8, 10}, {48000, 2, 8185}, {48000, 2, -1}};
  for (const Case& c : cases) {
    std::array<uint8_t, 7> header{};
    EXPECT_FALSE(AdtsHeader::Write(header.data(), c.rate, c.channels, c.payload))
        << c.rate << " Hz, " << c.channels << " channels, " << c.payload << " bytes";
    EXPECT_EQ(header, (std::array<uint8_t, 7>{})) << "nothing written";
  }
}

TEST(VSAudioEncoderAAC, RegisteredByNameOnly) {
  auto* stage = static_cast<VSAudioEncoder*>(FacilityRegistry::Instance()->Create("VideoStream_Encoder_Audio_AAC"));
  ASSERT_NE(stage, nullptr);
  EXPECT_NE(dynamic_cast<VSAudioEncoderAAC*>(stage), nullptr);
  delete stage;
  EXPECT_EQ(FacilityRegistry::Instance()->Create("VideoStream_Encoder_Audio_AAC "), nullptr);
}

TEST(VSAudioEncoderAAC, InitRefusesSoundTheStreamCannotCarry) {
  const AacSoundFormat formats[] = {{44100, 32, 0, 1}, {44000, 32, 0, 2}};
  for (const AacSoundFormat& format : formats) {
    AacHarness harness(format);
    EXPECT_FALSE(harness.Init()) << format.rate << " Hz, " << format.channels << " channels";
  }
}

struct FramingCase {
  const char* name;
  AacSoundFormat format;
  uint32_t packetFrames;
  int packets;
};

std::ostream& operator<<(std::ostream& out, const FramingCase& c) { return out << c.name; }

class AacFraming : public ::testing::TestWithParam<FramingCase> {};

// One record per 1024 stereo samples delivered, however the packets cut
// them, for both sample forms; none refused. The first record comes while
// the encoder fills its delay and is empty; every other one is one ADTS
// frame whose header states its own length. Each carries the time of the
// sound it holds: the encoder's stream begins with a frame of silence
// before the first sound, so record k holds frame k - 2.
TEST_P(AacFraming, OneRecordPerEncoderFrame) {
  const FramingCase& c = GetParam();
  AacHarness harness(c.format);
  ASSERT_TRUE(harness.Init());
  StereoPackets floats(440.0, 0.5f, 0.5f, c.format.rate, kFirstTime);
  Pcm16Packets integers(440.0, 0.5f, 0.5f, c.format.rate, kFirstTime);
  LogCapture log;
  for (int i = 0; i < c.packets; ++i)
    harness.Feed(c.format.pcmFormat == 0 ? floats.Next(c.packetFrames) : integers.Next(c.packetFrames));

  EXPECT_FALSE(log.Contains("into audio buffer")) << log.Text();
  const uint64_t delivered = static_cast<uint64_t>(c.packetFrames) * static_cast<uint64_t>(c.packets);
  const auto& records = harness.records();
  ASSERT_EQ(records.size(), delivered / 1024);
  EXPECT_EQ(records[0].bytes.size(), 0u) << "the encoder's delay";
  for (size_t k = 0; k < records.size(); ++k) {
    // Milliseconds, truncated wherever the buffer ran empty and took a
    // packet's time afresh.
    const double heldFrame = k == 0 ? 0.0 : static_cast<double>(k) - 2.0;
    EXPECT_NEAR(records[k].timeStamp, kFirstTime + heldFrame * 1024 * 1000.0 / c.format.rate, 1.0) << k;
    if (k == 0) continue;
    ASSERT_GT(records[k].bytes.size(), 7u) << k;
    const AdtsFields f = ParseAdts(records[k].bytes.data());
    EXPECT_EQ(f.syncWord, 0xFFF);
    EXPECT_EQ(f.id, 1) << "MPEG-2";
    EXPECT_EQ(f.protectionAbsent, 1);
    EXPECT_EQ(f.profile, 1) << "low complexity";
    EXPECT_EQ(f.rateIndex, AdtsHeader::SampleRateIndex(c.format.rate));
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.frameLength, static_cast<int>(records[k].bytes.size())) << k;
  }
}

const FramingCase kFramingCases[] = {
    {"Float512", {44100, 32, 0, 2}, 512, 40},
    {"FloatWholeFrames", {48000, 32, 0, 2}, 1024, 20},
    {"FloatLargerThanAFrame", {48000, 32, 0, 2}, 3000, 10},
    {"FloatSmall", {48000, 32, 0, 2}, 100, 300},
    // The device's sample size does not change what the reader delivers.
    {"FloatFromA16BitDevice", {48000, 16, 0, 2}, 512, 40},
    {"Pcm16_512", {48000, 16, 1, 2}, 512, 400},
    {"Pcm16LargerThanAFrame", {44100, 16, 1, 2}, 2500, 40},
};

INSTANTIATE_TEST_SUITE_P(VSAudioEncoderAAC, AacFraming, ::testing::ValuesIn(kFramingCases),
                         [](const ::testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

TEST(VSAudioEncoderAAC, HoldsOneFrameOfTheDeliveredSamples) {
  AacHarness floats({48000, 16, 0, 2});
  ASSERT_TRUE(floats.Init());
  EXPECT_EQ(floats.encoder().FrameBytes(), 2048 * 4);
  AacHarness integers({48000, 16, 1, 2});
  ASSERT_TRUE(integers.Init());
  EXPECT_EQ(integers.encoder().FrameBytes(), 2048 * 2);
}

// A silent packet drops the part frame held and says so at once with an
// empty record carrying its own time stamp; the next frame starts afresh.
// The encoder hands each frame out two frames later, with its own time.
TEST(VSAudioEncoderAAC, SilentPacketEmptiesTheBuffer) {
  AacHarness harness({48000, 32, 0, 2});
  ASSERT_TRUE(harness.Init());
  StereoPackets packets(440.0, 0.5f, 0.5f, 48000, kFirstTime);
  for (int i = 0; i < 6; ++i) harness.Feed(packets.Next(512));
  harness.Feed(packets.Next(512));  // half a frame, dropped by the silence
  ASSERT_EQ(harness.records().size(), 3u);

  tAudioPackage* silence = packets.Silence(512);
  const uint32_t silenceTime = silence->TimeStemp;
  harness.Feed(silence);
  ASSERT_EQ(harness.records().size(), 4u);
  EXPECT_EQ(harness.records()[3].timeStamp, silenceTime);
  EXPECT_TRUE(harness.records()[3].bytes.empty());

  tAudioPackage* resumed = packets.Next(512);
  const uint32_t resumedTime = resumed->TimeStemp;
  harness.Feed(resumed);
  EXPECT_EQ(harness.records().size(), 4u) << "half a frame held, not one and a half";
  harness.Feed(packets.Next(512));
  ASSERT_EQ(harness.records().size(), 5u);
  for (int i = 0; i < 4; ++i) harness.Feed(packets.Next(512));
  ASSERT_EQ(harness.records().size(), 7u);
  // The last whole frame before the pause, the silence fed at the pause,
  // then the resumed frame from its first packet on.
  EXPECT_EQ(harness.records()[4].timeStamp, packets.TimeOf(2 * 1024));
  EXPECT_EQ(harness.records()[5].timeStamp, silenceTime);
  EXPECT_EQ(harness.records()[6].timeStamp, resumedTime);
  EXPECT_GT(harness.records()[6].bytes.size(), 7u);
}

}  // namespace
