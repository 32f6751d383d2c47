// The AAC sound encoder's output decoded by ffmpeg: the tone that went in
// comes out at its frequency and level, for every sample form a reader
// delivers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/QVVideoStream/VideoStreamProducer/SoundAnalysis.h"
#include "tests/QVVideoStream/VideoStreamProducer/StereoPackets.h"
#include "tests/QVVideoStream/VideoStreamProducer/VSAudioEncoderAACHarness.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFirstTime = 1000;
constexpr double kTone = 1000.0;
constexpr float kLeftLevel = 0.5f;
constexpr float kRightLevel = 0.25f;

class TempFolder {
 public:
  TempFolder() : m_Path(fs::temp_directory_path() / ("aac_test_" + std::to_string(getpid()))) {
    fs::create_directories(m_Path);
  }
  ~TempFolder() { fs::remove_all(m_Path); }
  fs::path operator/(const std::string& name) const { return m_Path / name; }

 private:
  fs::path m_Path;
};

struct Decoded {
  std::vector<float> left, right;
  std::string errors;  // what ffmpeg printed
  int rate = 0;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes an ADTS stream with ffmpeg to 32-bit float WAV and splits it.
Decoded DecodeWithFfmpeg(const std::vector<uint8_t>& stream, const TempFolder& folder) {
  const fs::path input = folder / "out.aac";
  const fs::path errors = folder / "errors.txt";
  {
    std::ofstream out(input, std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  }
  const std::string command = "ffmpeg -nostdin -v error -i '" + input.string() +
                              "' -f wav -acodec pcm_f32le - 2>'" + errors.string() + "'";
  std::vector<uint8_t> wav;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    uint8_t chunk[8192];
    size_t size;
    while ((size = fread(chunk, 1, sizeof(chunk), pipe)) > 0) wav.insert(wav.end(), chunk, chunk + size);
    pclose(pipe);
  }
  Decoded decoded;
  decoded.errors = ReadText(errors);
  // RIFF header, then chunks; "fmt " gives the rate, "data" the samples
  // (its size is unknown on a pipe, so it runs to the end).
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    uint32_t size;
    std::memcpy(&size, &wav[at + 4], 4);
    if (std::memcmp(&wav[at], "fmt ", 4) == 0 && at + 12 <= wav.size()) std::memcpy(&decoded.rate, &wav[at + 12], 4);
    if (std::memcmp(&wav[at], "data", 4) == 0) {
      for (size_t s = at + 8; s + 8 <= wav.size(); s += 8) {
        float pair[2];
        std::memcpy(pair, &wav[s], 8);
        decoded.left.push_back(pair[0]);
        decoded.right.push_back(pair[1]);
      }
      break;
    }
    at += 8 + size;
  }
  return decoded;
}

std::vector<float> Middle(const std::vector<float>& samples, size_t from, size_t count) {
  if (samples.size() < from + count) return {};
  return std::vector<float>(samples.begin() + static_cast<long>(from), samples.begin() + static_cast<long>(from + count));
}

struct ToneCase {
  const char* name;
  AacSoundFormat format;
};

std::ostream& operator<<(std::ostream& out, const ToneCase& c) { return out << c.name; }

class AacTone : public ::testing::TestWithParam<ToneCase> {};

// Two seconds of a 1 kHz tone, left at half and right at a quarter of full
// scale; the middle second is measured.
TEST_P(AacTone, SurvivesDecoding) {
  const ToneCase& c = GetParam();
  AacHarness harness(c.format);
  ASSERT_TRUE(harness.Init());
  StereoPackets floats(kTone, kLeftLevel, kRightLevel, c.format.rate, kFirstTime);
  Pcm16Packets integers(kTone, kLeftLevel, kRightLevel, c.format.rate, kFirstTime);
  const int packets = 2 * c.format.rate / 512;
  for (int i = 0; i < packets; ++i) harness.Feed(c.format.pcmFormat == 0 ? floats.Next(512) : integers.Next(512));

  TempFolder folder;
  const Decoded decoded = DecodeWithFfmpeg(harness.Stream(), folder);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_EQ(decoded.rate, c.format.rate);
  const size_t half = static_cast<size_t>(c.format.rate / 2);
  const std::vector<float> left = Middle(decoded.left, half, 2 * half);
  const std::vector<float> right = Middle(decoded.right, half, 2 * half);
  ASSERT_FALSE(left.empty()) << decoded.left.size() << " samples decoded";
  EXPECT_NEAR(soundanalysis::Frequency(left, c.format.rate), kTone, 2.0);
  EXPECT_NEAR(soundanalysis::Frequency(right, c.format.rate), kTone, 2.0);
  EXPECT_NEAR(soundanalysis::Rms(left), kLeftLevel / std::sqrt(2.0), 0.05 * kLeftLevel);
  EXPECT_NEAR(soundanalysis::Rms(right), kRightLevel / std::sqrt(2.0), 0.05 * kRightLevel);
}

const ToneCase kToneCases[] = {
    {"Float44100", {44100, 32, 0, 2}},
    {"Float48000", {48000, 32, 0, 2}},
    {"FloatFromA16BitDevice", {48000, 16, 0, 2}},
    {"Pcm16", {48000, 16, 1, 2}},
};

INSTANTIATE_TEST_SUITE_P(VSAudioEncoderAACDecoded, AacTone, ::testing::ValuesIn(kToneCases),
                         [](const ::testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

// A receiver plays each record at its time stamp, so a record must carry the
// time of the sound it holds, not of the frame the encoder took last: the
// record in which the decoded tone begins, at its place there, is when the
// tone began. Checked at a frame boundary and inside a frame.
TEST(VSAudioEncoderAACDecoded, EachRecordCarriesTheTimeOfTheSoundItHolds) {
  constexpr int kRate = 48000, kFrame = 1024;
  for (const uint32_t quietFrames : {10u * kFrame, 10u * kFrame + 300u}) {
    AacHarness harness({kRate, 32, 0, 2});
    ASSERT_TRUE(harness.Init());
    StereoPackets quiet(kTone, 0.0f, 0.0f, kRate, kFirstTime);
    harness.Feed(quiet.Next(quietFrames));
    const uint32_t toneTime = quiet.TimeOf(quiet.position());
    StereoPackets tone(kTone, 0.8f, 0.8f, kRate, toneTime);
    for (int i = 0; i < 20; ++i) harness.Feed(tone.Next(512));

    // The first record is the encoder's empty one; each other decodes to
    // one frame of the stream.
    TempFolder folder;
    const Decoded decoded = DecodeWithFfmpeg(harness.Stream(1), folder);
    ASSERT_EQ(decoded.errors, "");
    const auto loud = std::find_if(decoded.left.begin(), decoded.left.end(), [](float s) { return std::fabs(s) > 0.2f; });
    ASSERT_NE(loud, decoded.left.end()) << "no tone decoded";
    const size_t onset = static_cast<size_t>(loud - decoded.left.begin());
    const AacRecord& holder = harness.records()[1 + onset / kFrame];
    const double onsetTime = holder.timeStamp + static_cast<double>(onset % kFrame) * 1000.0 / kRate;
    EXPECT_NEAR(onsetTime, toneTime, 2.0) << "the tone after " << quietFrames << " quiet samples";
  }
}

// A pause in the sound feeds the encoder silence: when sound comes back, the
// first frames hold nothing of the tone that was playing before the pause.
TEST(VSAudioEncoderAACDecoded, SoundAfterAPauseCarriesNoOldSound) {
  AacHarness harness({48000, 32, 0, 2});
  ASSERT_TRUE(harness.Init());
  StereoPackets tone(kTone, 0.8f, 0.8f, 48000, kFirstTime);
  for (int i = 0; i < 40; ++i) harness.Feed(tone.Next(512));
  for (int i = 0; i < 10; ++i) harness.Feed(tone.Silence(480));  // 10 ms apart
  const size_t resumed = harness.records().size();
  StereoPackets quiet(kTone, 0.0f, 0.0f, 48000, tone.TimeOf(tone.position()));
  for (int i = 0; i < 20; ++i) harness.Feed(quiet.Next(512));

  TempFolder folder;
  const Decoded decoded = DecodeWithFfmpeg(harness.Stream(resumed), folder);
  EXPECT_EQ(decoded.errors, "");
  ASSERT_GE(decoded.left.size(), 4096u);
  float loudest = 0.0f;
  for (size_t i = 0; i < decoded.left.size(); ++i)
    loudest = std::max({loudest, std::fabs(decoded.left[i]), std::fabs(decoded.right[i])});
  EXPECT_LT(loudest, 0.001f);
}

}  // namespace
