// The bridge's streams as a decoder nobody here wrote sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bridges/QVx264Bridge/StripedPicture.h"
#include "tests/bridges/QVx264Bridge/X264BridgeLibrary.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/H264Probe.h"

namespace {

namespace fs = std::filesystem;

// "key=value" lines as ffprobe prints them with -of default=noprint_wrappers=1.
std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double MeanAbsoluteDifference(const uint8_t* a, const uint8_t* b, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return count ? sum / count : 0;
}

constexpr int kCaptureRate = 24;  // a rate no default of the bridge's is

struct EncodeCase {
  int width;
  int height;
  int stripes;
  int frames;
  int threads;  // per stripe, each encoding a slice of every picture
};

class QVx264BridgeDecodeTest : public ::testing::TestWithParam<EncodeCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(bridge_.error(), "");
    char pattern[] = "/tmp/qvx264bridge-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // Encodes every frame into one Annex-B file per stripe.
  std::vector<fs::path> EncodeStripes(StripedPicture& picture, const EncodeCase& c) {
    tX264Param param = {};
    param.width = c.width;
    param.height = c.height;
    param.frameRateNum = kCaptureRate;
    param.frameRateDen = 1;
    param.rfConstant = 27.0f;
    param.nThread = c.threads;
    param.vbvMaxBitrate = 5000 / c.stripes;
    EXPECT_EQ(bridge_.init(&param), 0);

    std::vector<tX264Instance*> instances;
    std::vector<fs::path> files;
    const int regular = picture.stripes()[0].height;
    for (const StripedPicture::Stripe& stripe : picture.stripes()) {
      tX264Instance* instance = bridge_.alloc(c.width, stripe.height, regular);
      EXPECT_NE(instance, nullptr) << "stripe of " << stripe.height << " rows";
      if (!instance) break;
      for (int plane = 0; plane < 3; ++plane) bridge_.setPlaneBuffer(instance, plane, stripe.planes[plane]);
      instances.push_back(instance);
      files.push_back(folder_ / ("stripe" + std::to_string(files.size()) + ".h264"));
    }
    std::vector<std::ofstream> outs;
    for (const fs::path& file : files) outs.emplace_back(file, std::ios::binary);
    for (int frame = 0; frame < c.frames; ++frame) {
      picture.Fill(frame);
      for (size_t i = 0; i < instances.size(); ++i) {
        EXPECT_EQ(bridge_.encodeFrame(instances[i]), 0);
        EXPECT_GT(instances[i]->outputSize, 0) << "stripe " << i << " frame " << frame;
        EXPECT_EQ(qvtest::CountSlices(instances[i]->output, static_cast<size_t>(instances[i]->outputSize)), c.threads)
            << "stripe " << i << " frame " << frame;
        if (frame == 0) {
          EXPECT_NE(instances[i]->keyFrame, 0) << "stripe " << i;
        }
        outs[i].write(reinterpret_cast<const char*>(instances[i]->output), instances[i]->outputSize);
      }
    }
    for (tX264Instance* instance : instances) bridge_.free(instance);
    return files;
  }

  X264BridgeLibrary bridge_{X264BridgeLibrary::RealBridgePath()};
  fs::path folder_;
};

TEST_P(QVx264BridgeDecodeTest, EachStripeDecodesAsItsOwnStream) {
  const EncodeCase c = GetParam();
  StripedPicture picture(bridge_, c.width, c.height, c.stripes);
  const std::vector<fs::path> files = EncodeStripes(picture, c);
  ASSERT_EQ(files.size(), static_cast<size_t>(c.stripes));

  for (size_t i = 0; i < files.size(); ++i) {
    const StripedPicture::Stripe& stripe = picture.stripes()[i];
    SCOPED_TRACE("stripe " + std::to_string(i));
    const auto stream = KeyValues(qvtest::CommandOutput(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames,avg_frame_rate -of default=noprint_wrappers=1 " +
        files[i].string()));
    EXPECT_EQ(stream.count("codec_name") ? stream.at("codec_name") : "", "h264");
    EXPECT_EQ(stream.count("width") ? stream.at("width") : "", std::to_string(c.width));
    EXPECT_EQ(stream.count("height") ? stream.at("height") : "", std::to_string(stripe.height));
    EXPECT_EQ(stream.count("nb_read_frames") ? stream.at("nb_read_frames") : "", std::to_string(c.frames));
    // The stream states the rate the pictures were captured at.
    EXPECT_EQ(stream.count("avg_frame_rate") ? stream.at("avg_frame_rate") : "", std::to_string(kCaptureRate) + "/1");
    // The colours as the filter makes them: BT.601 in limited range, which a
    // decoder would not assume for an HD picture if the stream did not say so.
    const qvtest::ColourDescription colours = qvtest::ProbeColourDescription(files[i].string());
    EXPECT_EQ(colours.range, "tv");
    EXPECT_EQ(colours.matrix, "smpte170m");
    EXPECT_EQ(colours.primaries, "smpte170m");
    EXPECT_EQ(colours.transfer, "smpte170m");

    // A key frame first, and nothing a zero-latency decoder would have to wait for.
    std::istringstream frameTypes(qvtest::CommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                             "frame=key_frame,pict_type -of csv=p=0 " +
                                             files[i].string()));
    std::string line;
    int frame = 0;
    while (std::getline(frameTypes, line)) {
      if (line.empty()) continue;  // the side data of a frame
      const std::string expected = frame == 0 ? "1,I" : "0,P";
      EXPECT_EQ(line.substr(0, 3), expected) << "frame " << frame;
      ++frame;
    }
    EXPECT_EQ(frame, c.frames);

    // The pictures that come back are the stripe's rows of the input.
    const fs::path decoded = files[i].string() + ".yuv";
    qvtest::CommandOutput("ffmpeg -v error -y -i " + files[i].string() + " -f rawvideo -pix_fmt yuv420p " +
               decoded.string());
    const std::vector<uint8_t> pictures = ReadFile(decoded);
    const size_t lumaSize = static_cast<size_t>(c.width) * stripe.height;
    const size_t frameSize = lumaSize * 3 / 2;
    ASSERT_EQ(pictures.size(), frameSize * c.frames);
    for (int frame = 0; frame < c.frames; ++frame) {
      const std::vector<uint8_t> expected = picture.ExpectedStripe(stripe, frame);
      const uint8_t* got = pictures.data() + frame * frameSize;
      EXPECT_LT(MeanAbsoluteDifference(got, expected.data(), lumaSize), 3.0) << "Y of frame " << frame;
      EXPECT_LT(MeanAbsoluteDifference(got + lumaSize, expected.data() + lumaSize, lumaSize / 4), 3.0)
          << "Cb of frame " << frame;
      EXPECT_LT(MeanAbsoluteDifference(got + lumaSize * 5 / 4, expected.data() + lumaSize * 5 / 4,
                                       lumaSize / 4),
                3.0)
          << "Cr of frame " << frame;
    }
  }
}

// One stripe, two stripes of which the last is taller than the first, and
// both with sliced threads.
INSTANTIATE_TEST_SUITE_P(SizesAndStripes, QVx264BridgeDecodeTest,
                         ::testing::Values(EncodeCase{320, 240, 1, 5, 1}, EncodeCase{640, 362, 2, 6, 1},
                                           EncodeCase{640, 480, 1, 5, 4}, EncodeCase{640, 362, 2, 6, 2}),
                         [](const ::testing::TestParamInfo<EncodeCase>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                  "_" + std::to_string(info.param.stripes) + "stripes_" +
                                  std::to_string(info.param.threads) + "threads";
                         });

// The sets of both openings hold `value`, and no set another.
::testing::AssertionResult EverySetSays(const std::vector<std::string>& values, const std::string& value) {
  bool all = values.size() >= 2;
  for (const std::string& each : values) all = all && each == value;
  if (all) return ::testing::AssertionSuccess();
  std::string seen;
  for (const std::string& each : values) seen += " " + each;
  return ::testing::AssertionFailure() << "traced:" << seen << ", wanted " << value << " in two sets at least";
}

// Two encoder openings (as a change of scale makes) of six pictures each,
// written into one file.
fs::path EncodeTwoOpenings(X264BridgeLibrary& bridge, const tX264Param& param, const fs::path& file) {
  StripedPicture picture(bridge, param.width, param.height, 1);
  std::ofstream out(file, std::ios::binary);
  for (int opening = 0; opening < 2; ++opening) {
    EXPECT_EQ(bridge.init(&param), 0);
    tX264Instance* instance = bridge.alloc(param.width, param.height, param.height);
    EXPECT_NE(instance, nullptr);
    if (!instance) break;
    for (int plane = 0; plane < 3; ++plane) bridge.setPlaneBuffer(instance, plane, picture.stripes()[0].planes[plane]);
    for (int frame = 0; frame < 6; ++frame) {
      picture.Fill(6 * opening + frame);
      EXPECT_EQ(bridge.encodeFrame(instance), 0);
      out.write(reinterpret_cast<const char*>(instance->output), instance->outputSize);
    }
    bridge.free(instance);
  }
  return file;
}

// The sequence parameter sets state the rate as fixed, or, for pictures that
// come as the receiver paces them, as not fixed: the same timing (the rate
// the bits are shared out by) with fixed_frame_rate_flag 0, in every key
// frame's set, at every speed's profile. Nothing else changes: the pictures
// decode without a complaint, the same as the fixed-rate stream's.
TEST(QVx264BridgeTiming, TheStreamStatesItsRateAsFixedOrNot) {
  X264BridgeLibrary bridge(X264BridgeLibrary::RealBridgePath());
  ASSERT_EQ(bridge.error(), "");
  char pattern[] = "/tmp/qvx264timing-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  for (int speed : {0, 2}) {  // baseline and high profile
    SCOPED_TRACE("speed " + std::to_string(speed));
    tX264Param param = {};
    param.width = 320;
    param.height = 240;
    param.frameRateNum = kCaptureRate;
    param.frameRateDen = 1;
    param.nThread = 1;
    param.speed = speed;
    param.vbvMaxBitrate = 2500;
    const fs::path fixed = EncodeTwoOpenings(bridge, param, folder / ("fixed" + std::to_string(speed) + ".h264"));
    param.flags = kX264Flag_RateNotFixed;
    const fs::path notFixed = EncodeTwoOpenings(bridge, param, folder / ("open" + std::to_string(speed) + ".h264"));

    // The trace shows the first set twice: as the stream's extradata too.
    const std::string timeScale = std::to_string(2 * kCaptureRate);
    EXPECT_TRUE(EverySetSays(qvtest::TracedHeaderField(fixed.string(), "time_scale"), timeScale));
    EXPECT_TRUE(EverySetSays(qvtest::TracedHeaderField(fixed.string(), "fixed_frame_rate_flag"), "1"));
    EXPECT_TRUE(EverySetSays(qvtest::TracedHeaderField(notFixed.string(), "time_scale"), timeScale));
    EXPECT_TRUE(EverySetSays(qvtest::TracedHeaderField(notFixed.string(), "num_units_in_tick"), "1"));
    EXPECT_TRUE(EverySetSays(qvtest::TracedHeaderField(notFixed.string(), "fixed_frame_rate_flag"), "0"));

    EXPECT_EQ(qvtest::CommandOutput("ffmpeg -v error -nostdin -i " + notFixed.string() + " -f null - 2>&1"), "");
    const std::string decode = " -f rawvideo -pix_fmt yuv420p - 2>/dev/null | md5sum";
    EXPECT_EQ(qvtest::CommandOutput("ffmpeg -v error -nostdin -i " + notFixed.string() + decode),
              qvtest::CommandOutput("ffmpeg -v error -nostdin -i " + fixed.string() + decode));
    EXPECT_EQ(qvtest::ProbeH264(notFixed.string()).frames, 12);
  }
  fs::remove_all(folder);
}

}  // namespace
