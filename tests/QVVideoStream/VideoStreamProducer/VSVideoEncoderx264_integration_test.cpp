// The encoder stage over the real bridge, its output read by a decoder that
// nobody here wrote (ffprobe, ffmpeg).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIpp.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264Configuration.h"
#include "common/NotificationManager.h"
#include "tests/QVVideoStream/VideoStreamProducer/EncoderHarness.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/H264Probe.h"

namespace {

namespace fs = std::filesystem;

// "key=value" lines as ffprobe prints them with -of default=noprint_wrappers=1.
std::map<std::string, std::string> KeyValues(const std::string& text) {
  // Splits at the first '=', so a value may contain more of them. Lines without one are skipped,
  // and a repeated key keeps its last value.
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// A file that cannot be opened gives an empty vector, which the size assertion in the test then
// reports.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Peak signal-to-noise ratio in decibels, from the mean squared difference. If every sample is off
// by 8, the mean is 64 and the result 10 * log10(65025 / 64), about 30.1, so the limit of 30 used
// below allows an average error of roughly 8 levels.
double Psnr(const uint8_t* a, const uint8_t* b, size_t count) {
  double squares = 0;
  for (size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    squares += d * d;
  }
  // Identical blocks would divide by zero; 99 stands for a perfect match.
  if (squares == 0) return 99.0;
  return 10 * std::log10(255.0 * 255.0 / (squares / count));
}

// BGRA picture `index` of a moving scene.
std::vector<uint8_t> ScenePicture(int width, int height, int index) {
  // Depends on nothing but its arguments, so the encoder and the reference filter see the same
  // bytes and a failure can be repeated.
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = &picture[(static_cast<size_t>(y) * width + x) * 4];
      // The pattern shifts by 4 pixels from one picture to the next.
      const int moved = x + 4 * index;
      // 128 plus or minus 100 stays within 28 to 228, so the cast cannot wrap. The third channel
      // wraps at 256 on purpose through its mask and gives hard edges.
      pixel[0] = static_cast<uint8_t>(128 + 100 * std::sin(moved / 23.0));
      pixel[1] = static_cast<uint8_t>(128 + 100 * std::cos(y / 17.0 + index / 5.0));
      pixel[2] = static_cast<uint8_t>((moved + y) & 0xFF);
      pixel[3] = 0xFF;
    }
  }
  return picture;
}

// The scale is source size over destination size and has to agree with the two sizes: 480x360 to
// 320x240 goes with 1.5.
struct StripeCase {
  int stripes;
  int srcWidth, srcHeight;
  int dstWidth, dstHeight;
  float scale;
};

void PrintTo(const StripeCase& c, std::ostream* out) {
  *out << c.stripes << " stripes, " << c.srcWidth << "x" << c.srcHeight << " to " << c.dstWidth << "x"
       << c.dstHeight;
}

class EncoderDecodeTest : public ::testing::TestWithParam<StripeCase> {
 protected:
  static constexpr int kPictures = 12;

  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vsvideoencoder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_Folder = pattern;
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed; the path is then still empty and there is nothing to
    // remove.
    if (!m_Folder.empty()) fs::remove_all(m_Folder);
  }

  fs::path m_Folder;
};

TEST_P(EncoderDecodeTest, EveryPictureGivesOneDecodableFramePerStripe) {
  const StripeCase& c = GetParam();
  EncoderHarness harness(c.stripes);
  harness.KeepOutput();
  ASSERT_TRUE(harness.Init(""));  // the bridge beside the executable
  harness.Start();
  // Sent before the first picture, since the encoders exist from the open on.
  harness.Reconfigure(kVideoConfig_Open, c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight, c.scale);

  // What the filter makes of each picture, for comparing with the decoder.
  VSPVideoFilterIpp reference;
  // Zeroed first, so the fields not set here hold 0 and not stray values.
  tVideoConfig geometry{};
  geometry.srcWidth = c.srcWidth;
  geometry.srcHeight = c.srcHeight;
  geometry.dstWidth = c.dstWidth;
  geometry.dstHeight = c.dstHeight;
  geometry.scale = c.scale;
  ASSERT_TRUE(reference.SetConfig(&geometry));
  const size_t area = static_cast<size_t>(c.dstWidth) * c.dstHeight;
  std::vector<uint8_t> expectedLuma;

  for (int i = 0; i < kPictures; ++i) {
    const std::vector<uint8_t> picture = ScenePicture(c.srcWidth, c.srcHeight, i);
    ASSERT_TRUE(harness.Feed(picture.data()));
    ASSERT_TRUE(harness.WaitForOutputs(i + 1)) << "picture " << i;  // zero latency: no picture held back
    // I420 holds the luma plane and two chroma planes of a quarter each: for 320x240 that is 76800
    // + 2 * 19200 = 115200 bytes. The chroma planes start at area and at area + area / 4.
    std::vector<uint8_t> i420(area * 3 / 2);
    uint8_t* planes[3] = {i420.data(), i420.data() + area, i420.data() + area + area / 4};
    reference.Filter(32, picture.data(), planes);
    // Keeps the luma alone, picture after picture, so picture i starts at i * area.
    expectedLuma.insert(expectedLuma.end(), i420.begin(), i420.begin() + area);
  }
  harness.Stop();
  EXPECT_FALSE(harness.Exited());
  EXPECT_EQ(harness.board().m_SentFrames.load(), kPictures);

  // Stripe heights are rounded down to even because 4:2:0 chroma covers two rows at a time, and
  // the last stripe takes the rest. With 182 rows in 4 stripes: 182 / 4 = 45, rounded to 44, and
  // the last gets 182 - 3 * 44 = 50.
  const int regularHeight = (c.dstHeight / c.stripes) & ~1;
  int rowsBefore = 0;
  for (int s = 0; s < c.stripes; ++s) {
    const int stripeHeight = s == c.stripes - 1 ? c.dstHeight - (c.stripes - 1) * regularHeight : regularHeight;
    EXPECT_EQ(harness.Outputs(s), kPictures);
    // Each stripe is a stream of its own and is decoded alone, so it needs a key frame of its own
    // to start from.
    EXPECT_GE(harness.KeyFrames(s), 1);
    const fs::path stream = m_Folder / ("stripe" + std::to_string(s) + ".h264");
    WriteFile(stream, harness.Output(s));

    // With -count_frames ffprobe decodes the stream, so nb_read_frames counts frames that were
    // really read, not what a header claims.
    const auto probe = KeyValues(qvtest::CommandOutput("ffprobe -v error -count_frames -select_streams v:0 "
                                            "-show_entries stream=codec_name,width,height,nb_read_frames "
                                            "-of default=noprint_wrappers=1 '" + stream.string() + "'"));
    // If ffprobe printed nothing, the lookup yields an empty string and the comparison fails,
    // where at() on its own would throw.
    EXPECT_EQ(probe.count("codec_name") ? probe.at("codec_name") : "", "h264") << "stripe " << s;
    EXPECT_EQ(probe.count("width") ? probe.at("width") : "", std::to_string(c.dstWidth));
    EXPECT_EQ(probe.count("height") ? probe.at("height") : "", std::to_string(stripeHeight));
    EXPECT_EQ(probe.count("nb_read_frames") ? probe.at("nb_read_frames") : "", std::to_string(kPictures));

    // The decoded stripe holds the filter's rows of that stripe.
    const fs::path decoded = m_Folder / ("stripe" + std::to_string(s) + ".gray");
    // The gray format is one byte per pixel with no chroma, so the file is the luma planes one
    // after another, each of stripeArea bytes.
    qvtest::CommandOutput("ffmpeg -v error -y -i '" + stream.string() + "' -f rawvideo -pix_fmt gray '" + decoded.string() +
               "'");
    const std::vector<uint8_t> luma = ReadFile(decoded);
    const size_t stripeArea = static_cast<size_t>(c.dstWidth) * stripeHeight;
    // Must hold before the loop, which indexes into luma for all the pictures.
    ASSERT_EQ(luma.size(), stripeArea * kPictures) << "stripe " << s;
    for (int i = 0; i < kPictures; ++i) {
      // Skips i whole pictures and then the rows of the stripes above. In the 182-row case the
      // third stripe starts at row 88.
      const uint8_t* expected = &expectedLuma[i * area + static_cast<size_t>(rowsBefore) * c.dstWidth];
      EXPECT_GT(Psnr(&luma[i * stripeArea], expected, stripeArea), 30.0) << "stripe " << s << " picture " << i;
    }
    rowsBefore += stripeHeight;
  }
}

INSTANTIATE_TEST_SUITE_P(Stripes, EncoderDecodeTest,
                         ::testing::Values(StripeCase{1, 320, 240, 320, 240, 1.0f},
                                           StripeCase{2, 320, 240, 320, 240, 1.0f},
                                           StripeCase{2, 480, 360, 320, 240, 1.5f},
                                           StripeCase{4, 640, 364, 320, 182, 2.0f}));

// Posts the encoder's player option set with `flags` (and QP 30 for the
// flag that selects it).
void PostPlayerOptions(uint32_t flags) {
  QVObjMap set = VSVideoEncoderx264Configuration::PlayerDefaults();
  set["QV_VS_VideoEncoder_Option_Flags"] = QVObj(flags);
  // Posted in any case; it takes effect when `flags` contains kX264Flag_QP.
  set["QV_VS_VideoEncoder_Option_QP"] = QVObj(int32_t{30});
  NotificationManager::Instance()->PostNotification(VSVideoEncoderx264Configuration::kPlayerSet, set);
}

// The H.264 stream states the play's picture rate from the build context:
// a paced rate as fixed, an unpaced play's nominal rate as not fixed, also
// when the encoder's options replace the flags.
TEST(EncoderRateTest, TheStreamStatesThePlaysPictureRate) {
  struct Case {
    const char* name;
    VSPictureRate rate;
    uint32_t optionFlags;
    const char* timeScale;
    const char* fixed;
  };
  // H.264 counts two ticks of the time scale per frame, so 35 pictures a second are stated as 70
  // and 120 as 240.
  const Case cases[] = {
      {"paced at 35", VSPictureRate::Paced(35), 0, "70", "1"},
      {"paced at 120", VSPictureRate::Paced(120), 0, "240", "1"},
      {"unpaced, nominal 35", VSPictureRate::Unpaced(35), 0, "70", "0"},
      {"unpaced, options with flags of their own", VSPictureRate::Unpaced(35), kX264Flag_QP, "70", "0"},
  };
  char pattern[] = "/tmp/vsencoderrate-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostPlayerOptions(c.optionFlags);
    EncoderHarness harness(1);
    harness.KeepOutput();
    // Set before Init and Start, so that the rate is in the build context by the time the open
    // creates the encoder.
    harness.board().m_PictureRate = c.rate;
    ASSERT_TRUE(harness.Init(""));
    harness.Start();
    harness.Open(320, 240);
    for (int i = 0; i < 3; ++i) {
      const std::vector<uint8_t> picture = ScenePicture(320, 240, i);
      ASSERT_TRUE(harness.Feed(picture.data()));
    }
    ASSERT_TRUE(harness.WaitForOutputs(3));
    harness.Stop();
    const fs::path stream = folder / "stream.h264";
    // The same file serves all the cases; opening it for writing drops the content of the previous
    // case.
    WriteFile(stream, harness.Output(0));
    const std::vector<std::string> scales = qvtest::TracedHeaderField(stream.string(), "time_scale");
    const std::vector<std::string> fixed = qvtest::TracedHeaderField(stream.string(), "fixed_frame_rate_flag");
    // Without this an empty trace would pass, since both expected lists below take their length
    // from it.
    ASSERT_FALSE(scales.empty());
    // The stream may repeat its header, and each occurrence has to state the same rate.
    EXPECT_EQ(scales, std::vector<std::string>(scales.size(), c.timeScale));
    EXPECT_EQ(fixed, std::vector<std::string>(scales.size(), c.fixed));
  }
  // The option set is shared by the whole process, so the flags are cleared again for the tests
  // that follow.
  PostPlayerOptions(0);
  fs::remove_all(folder);
}

}  // namespace
