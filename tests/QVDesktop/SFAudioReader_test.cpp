// The system sound reader over the fake device set: which defaults it
// switches and puts back, what it refuses, and the packets it emits.
#include "QVDesktop/SFAudioReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "QVDesktop/SFAudioReaderConfiguration.h"
#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "common/FacilityRegistry.h"
#include "common/QVSocket/QVUtilities.h"
#include "platform/audio/FakeAudioCaptureStream.h"
#include "platform/audio/FakeAudioDeviceSet.h"
#include "tests/QVDesktop/SoundReaderRecorder.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

using qvplatform::AudioDevice;
using qvplatform::AudioDirection;

constexpr char kLoopbackOut[] = "loopback";
constexpr char kLoopbackIn[] = "loopback.monitor";
constexpr char kUserOut[] = "user_output";
constexpr char kUserIn[] = "user_input";
constexpr char kLoopbackName[] = "Soundflower (2ch)";

class SFAudioReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSystemSoundOutput(""); }
  void TearDown() override { SetSystemSoundOutput(""); }

  // The loopback device at `rate` with `channels`, and the user's own devices.
  void AddDevices(uint32_t rate = 48000, uint32_t channels = 2, bool withLoopback = true) {
    if (withLoopback) {
      devices.AddDevice({kLoopbackOut, kLoopbackName, AudioDirection::Output, channels, rate});
      devices.AddDevice({kLoopbackIn, kLoopbackName, AudioDirection::Input, channels, rate});
    }
    devices.AddDevice({kUserOut, "User Output", AudioDirection::Output, 2, 48000});
    devices.AddDevice({kUserIn, "User Microphone", AudioDirection::Input, 1, 44100});
    SetDefaults(kUserIn, kUserOut);
  }
  void SetDefaults(const std::string& input, const std::string& output) {
    devices.SetInitialDefault(AudioDirection::Input, input);
    devices.SetInitialDefault(AudioDirection::Output, output);
  }
  std::string DefaultIn() { return devices.DefaultDeviceId(AudioDirection::Input); }
  std::string DefaultOut() { return devices.DefaultDeviceId(AudioDirection::Output); }
  int Changes() {
    return devices.DefaultChanges(AudioDirection::Input) + devices.DefaultChanges(AudioDirection::Output);
  }
  qvplatform::FakeAudioCaptureStream* Stream() { return devices.LatestCaptureStream(); }

  qvplatform::FakeAudioDeviceSet devices;
};

struct SwitchCase {
  const char* name;
  const char* option;
  const char* initialIn;
  const char* initialOut;
  bool outputSwitchFails;
  const char* inWhileRunning;
  const char* outWhileRunning;
  const char* inAfterStop;
  const char* outAfterStop;
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class SFAudioReaderSwitchTest : public SFAudioReaderTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SFAudioReaderSwitchTest, DefaultsWhileRunningAndAfterStop) {
  const SwitchCase& c = GetParam();
  AddDevices();
  SetDefaults(c.initialIn, c.initialOut);
  devices.FailSettingDefault(AudioDirection::Output, c.outputSwitchFails);
  SetSystemSoundOutput(c.option);
  SFAudioReader reader(devices);
  ASSERT_TRUE(reader.Init()) << "switching failures do not stop the reader";
  reader.Start();
  EXPECT_EQ(DefaultIn(), c.inWhileRunning);
  EXPECT_EQ(DefaultOut(), c.outWhileRunning);
  ASSERT_NE(Stream(), nullptr);
  EXPECT_EQ(Stream()->deviceId(), kLoopbackIn) << "recording is always from the loopback device";
  EXPECT_TRUE(Stream()->started());
  reader.Stop();
  EXPECT_FALSE(Stream()->started());
  EXPECT_EQ(DefaultIn(), c.inAfterStop);
  EXPECT_EQ(DefaultOut(), c.outAfterStop);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SFAudioReaderSwitchTest,
    ::testing::Values(
        SwitchCase{"OptionEmptyLeavesTheDevicesAlone", "", kUserIn, kUserOut, false, kUserIn, kUserOut, kUserIn,
                   kUserOut},
        SwitchCase{"LoopbackWhileRunning", kLoopbackName, kUserIn, kUserOut, false, kLoopbackIn, kLoopbackOut,
                   kUserIn, kUserOut},
        SwitchCase{"APrefixIsEnough", "Soundfl", kUserIn, kUserOut, false, kLoopbackIn, kLoopbackOut, kUserIn,
                   kUserOut},
        // Left over from a run that did not restore: the user gets their
        // own devices back, not the loopback device.
        SwitchCase{"AlreadyOnTheLoopback", kLoopbackName, kLoopbackIn, kLoopbackOut, false, kLoopbackIn,
                   kLoopbackOut, kUserIn, kUserOut},
        SwitchCase{"OutputSwitchFails", kLoopbackName, kUserIn, kUserOut, true, kLoopbackIn, kUserOut, kUserIn,
                   kUserOut}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SFAudioReaderTest, OptionEmptyChangesNoDefaultAtAll) {
  AddDevices();
  {
    SFAudioReader reader(devices);
    ASSERT_TRUE(reader.Init());
    reader.Start();
    reader.Stop();
  }
  EXPECT_EQ(Changes(), 0);
}

// The capture is open before the system's sound moves onto the loopback
// device, so the device holds back no more than the capture asked for.
TEST_F(SFAudioReaderTest, TheCaptureIsOpenBeforeTheDefaultsSwitch) {
  AddDevices();
  SetSystemSoundOutput(kLoopbackName);
  SFAudioReader reader(devices);
  ASSERT_TRUE(reader.Init());
  EXPECT_EQ(Changes(), 2);
  ASSERT_NE(Stream(), nullptr);
  EXPECT_EQ(Stream()->DefaultChangesWhenOpened(), 0);
  EXPECT_FALSE(Stream()->started()) << "nothing is delivered before Start";
}

TEST_F(SFAudioReaderTest, AlreadyOnTheLoopbackNothingIsSwitched) {
  AddDevices();
  SetDefaults(kLoopbackIn, kLoopbackOut);
  SetSystemSoundOutput(kLoopbackName);
  SFAudioReader reader(devices);
  ASSERT_TRUE(reader.Init());
  EXPECT_EQ(Changes(), 0);
}

TEST_F(SFAudioReaderTest, DestructionWithoutStopRestores) {
  AddDevices();
  SetSystemSoundOutput(kLoopbackName);
  {
    SFAudioReader reader(devices);
    ASSERT_TRUE(reader.Init());
    reader.Start();
    ASSERT_EQ(DefaultOut(), kLoopbackOut);
  }
  EXPECT_EQ(DefaultIn(), kUserIn);
  EXPECT_EQ(DefaultOut(), kUserOut);
}

TEST_F(SFAudioReaderTest, StopThenDestructionRestoresOnce) {
  AddDevices();
  SetSystemSoundOutput(kLoopbackName);
  {
    SFAudioReader reader(devices);
    ASSERT_TRUE(reader.Init());
    reader.Stop();
    // The user picks another output meanwhile; the reader must not undo it.
    devices.SetInitialDefault(AudioDirection::Output, kLoopbackOut);
  }
  EXPECT_EQ(DefaultOut(), kLoopbackOut);
  EXPECT_EQ(devices.DefaultChanges(AudioDirection::Output), 2) << "one switch, one restore";
}

struct RefusalCase {
  const char* name;
  uint32_t rate;
  uint32_t channels;
  bool withLoopback;
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class SFAudioReaderRefusalTest : public SFAudioReaderTest, public ::testing::WithParamInterface<RefusalCase> {};

// A failed set-up says why, and leaves the user's defaults as they were.
TEST_P(SFAudioReaderRefusalTest, InitFailsAndPutsTheDefaultsBack) {
  const RefusalCase& c = GetParam();
  AddDevices(c.rate, c.channels, c.withLoopback);
  SetSystemSoundOutput(c.withLoopback ? kLoopbackName : "User");
  LogCapture log;
  SFAudioReader reader(devices);
  EXPECT_FALSE(reader.Init());
  EXPECT_TRUE(log.Contains(c.reason)) << log.Text();
  EXPECT_TRUE(log.Contains("AUDIO - Audio unit create fail"));
  EXPECT_EQ(DefaultIn(), kUserIn);
  EXPECT_EQ(DefaultOut(), kUserOut);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SFAudioReaderRefusalTest,
    ::testing::Values(RefusalCase{"TooFast", 96000, 2, true, "Sampling rate (96000) is not supported"},
                      RefusalCase{"TooSlow", 22050, 2, true, "Sampling rate (22050) is not supported"},
                      RefusalCase{"Mono", 48000, 1, true, "Channels number 1 is not supported"},
                      RefusalCase{"NoLoopbackDevice", 48000, 2, false,
                                  "AudioReader - Cannot get system default input device."}),
    [](const auto& info) { return std::string(info.param.name); });

class SFAudioReaderRateTest : public SFAudioReaderTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SFAudioReaderRateTest, ConfigurationDescribesTheDeliveredFloats) {
  const uint32_t rate = GetParam();
  AddDevices(rate);
  SFAudioReader reader(devices);
  ASSERT_TRUE(reader.Init());
  const tAudioConfig& config = *reader.GetAudioConfig();
  EXPECT_EQ(config.SamplesPerSec, static_cast<int32_t>(rate));
  EXPECT_EQ(config.BitsPerSample, 32);
  EXPECT_EQ(config.Channels, 2);
  EXPECT_EQ(config.BlockAlign, 8);
  EXPECT_EQ(config.FrameSize, 512);
  EXPECT_EQ(config.PCMFormat, 0);
  EXPECT_EQ(Stream()->format().sampleRate, rate);
  EXPECT_EQ(Stream()->format().framesPerPacket, 512u);
}

INSTANTIATE_TEST_SUITE_P(AcceptedRates, SFAudioReaderRateTest, ::testing::Values(32000u, 44100u, 48000u));

TEST_F(SFAudioReaderTest, TheFeaturesLargeFrameFlagGivesFramesOf1024) {
  AddDevices();
  QVFeatureBulletinBoard board;
  board.m_bLargeAudioFrames = true;
  ASSERT_TRUE(FacilityRegistry::Instance()->RegisterObject(QVFeatureBulletinBoard::kObjectName, &board));
  SFAudioReader reader(devices);
  const bool initialised = reader.Init();
  FacilityRegistry::Instance()->UnregisterObject(QVFeatureBulletinBoard::kObjectName);
  ASSERT_TRUE(initialised);
  EXPECT_EQ(reader.GetAudioConfig()->FrameSize, 1024);
  EXPECT_EQ(Stream()->format().framesPerPacket, 1024u);
}

TEST_F(SFAudioReaderTest, PacketsCarryBothChannelsPlanar) {
  AddDevices();
  SFAudioReader reader(devices);
  ASSERT_TRUE(reader.Init());
  SoundReaderRecorder recorder(1024);
  recorder.Listen(reader);
  reader.Start();
  std::vector<float> interleaved(2 * 1024);
  for (size_t i = 0; i < 1024; ++i) {
    interleaved[2 * i] = 0.001f * static_cast<float>(i + 1);
    interleaved[2 * i + 1] = -0.001f * static_cast<float>(i + 1);
  }
  const uint32_t before = static_cast<uint32_t>(GetTimeMs());
  ASSERT_TRUE(Stream()->Feed(interleaved.data(), 1024));
  const uint32_t after = static_cast<uint32_t>(GetTimeMs());
  reader.Stop();
  ASSERT_EQ(recorder.packets(), 2);
  EXPECT_EQ(recorder.misshapen(), 0);
  EXPECT_EQ(recorder.sizes(), (std::vector<uint32_t>{2048, 2048}));
  ASSERT_EQ(recorder.left().size(), 1024u);
  for (size_t i = 0; i < 1024; i += 97) {
    EXPECT_EQ(recorder.left()[i], interleaved[2 * i]);
    EXPECT_EQ(recorder.right()[i], interleaved[2 * i + 1]);
  }
  // Both packets came from one read: the first has the clock's time, the
  // second follows it by the first one's duration rather than sharing it.
  const uint32_t packetMs =
      uint32_t(reader.GetAudioConfig()->FrameSize) * 1000u / uint32_t(reader.GetAudioConfig()->SamplesPerSec);
  EXPECT_GE(recorder.lastTime() - before, packetMs) << "stamped one packet after the first";
  EXPECT_LE(recorder.lastTime() - before, after - before + packetMs + 1) << "stamped with the clock when read";
}

// A packet is stamped when its first frame was played into the device:
// its age before the delivery, negative when the device delivered it ahead
// of playing it. A packet that starts where the last one ended follows on
// from it; one far later takes its own moment; the stamps never go back.
struct StampCase {
  const char* name;
  std::vector<int64_t> agesUs;  // one 512-frame packet each, fed one after the other
  // The last packet's stamp, less the clock when it was fed: the earliest
  // and the latest right answer.
  int32_t lastFromMs;
  int32_t lastToMs;
};

void PrintTo(const StampCase& c, std::ostream* out) { *out << c.name; }

class SFAudioReaderStampTest : public SFAudioReaderTest, public ::testing::WithParamInterface<StampCase> {};

TEST_P(SFAudioReaderStampTest, StampIsWhenTheFirstFrameWasPlayed) {
  const StampCase& c = GetParam();
  AddDevices();
  SFAudioReader reader(devices);
  ASSERT_TRUE(reader.Init());
  SoundReaderRecorder recorder(c.agesUs.size() * 512);
  recorder.Listen(reader);
  reader.Start();
  const std::vector<float> sound(2 * 512, 0.25f);
  const uint32_t before = static_cast<uint32_t>(GetTimeMs());
  for (int64_t age : c.agesUs) ASSERT_TRUE(Stream()->Feed(sound.data(), 512, age));
  const uint32_t after = static_cast<uint32_t>(GetTimeMs());
  reader.Stop();
  ASSERT_EQ(recorder.packets(), static_cast<int>(c.agesUs.size()));
  const int32_t lastLessBefore = static_cast<int32_t>(recorder.lastTime() - before);
  const int32_t lastLessAfter = static_cast<int32_t>(recorder.lastTime() - after);
  EXPECT_GE(lastLessBefore, c.lastFromMs - 1) << "fed within " << after - before << " ms";
  EXPECT_LE(lastLessAfter, c.lastToMs + 1) << "fed within " << after - before << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Ages, SFAudioReaderStampTest,
    ::testing::Values(StampCase{"PlayedBeforeTheRead", {30000}, -30, -30},
                      StampCase{"DeliveredAheadOfPlaying", {-40000}, 40, 40},
                      // 512 frames at 48 kHz are 10.67 ms: the second packet
                      // starts where the first ended.
                      StampCase{"FollowsOnFromTheLastPacket", {20000, 9333}, -10, -9},
                      StampCase{"FarLaterThanTheLastTakesItsOwnMoment", {0, -200000}, 200, 200},
                      // Measured 90 ms before the first packet ended.
                      StampCase{"EarlierThanTheLastsEndFollowsOn", {0, 100000}, 10, 11},
                      // After the first, every packet is measured 30 ms
                      // before the last one's end: the tenth follows on
                      // (96 ms after the first) but runs behind that, and
                      // stays well after its measured moment (66 ms).
                      StampCase{"AheadOfTheSoundCatchesUpWithoutGoingBack",
                                {0, 19333, 8667, -2000, -12667, -23333, -34000, -44667, -55333, -66000},
                                72, 95}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes the stamps, and spends `firstPacketMs` on the first packet as an
// encoder on a busy machine might.
class SlowSoundConsumer : public sigslot::has_slots<> {
 public:
  explicit SlowSoundConsumer(int firstPacketMs) : m_FirstPacketMs(firstPacketMs) {}
  void OnPacket(int, void* payload) {
    stamps.push_back(static_cast<const tAudioPackage*>(payload)->TimeStemp);
    if (stamps.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(m_FirstPacketMs));
  }
  std::vector<uint32_t> stamps;

 private:
  const int m_FirstPacketMs;
};

// Two packets from one delivery: the time the consumer spent on the first
// is no part of when the second was played.
TEST_F(SFAudioReaderTest, TimeSpentOnOnePacketDoesNotMoveTheNextOnesStamp) {
  AddDevices();
  SFAudioReader reader(devices);
  ASSERT_TRUE(reader.Init());
  SlowSoundConsumer consumer(40);
  reader.SignalDataReady.connect(&consumer, &SlowSoundConsumer::OnPacket);
  reader.Start();
  const std::vector<float> sound(2 * 1024, 0.25f);
  ASSERT_TRUE(Stream()->Feed(sound.data(), 1024));
  reader.Stop();
  ASSERT_EQ(consumer.stamps.size(), 2u);
  // 512 frames at 48 kHz: 10.67 ms.
  EXPECT_GE(consumer.stamps[1] - consumer.stamps[0], 10u);
  EXPECT_LE(consumer.stamps[1] - consumer.stamps[0], 11u);
}

// Silence is what the server says: a hole in the stream gives an empty
// packet; zeros the server delivered are sound (a quiet moment in the middle
// of a piece), so the encoder's partial frame is not dropped.
TEST_F(SFAudioReaderTest, OnlyAHoleInTheStreamIsSilence) {
  AddDevices();
  SFAudioReader reader(devices);
  ASSERT_TRUE(reader.Init());
  SoundReaderRecorder recorder(3 * 512);
  recorder.Listen(reader);
  reader.Start();
  std::vector<float> sound(2 * 512);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = 0.25f;
  const std::vector<float> zeros(2 * 512, 0.0f);
  ASSERT_TRUE(Stream()->Feed(sound.data(), 512));
  ASSERT_TRUE(Stream()->Feed(zeros.data(), 512));
  ASSERT_TRUE(Stream()->FeedGap(512));
  ASSERT_TRUE(Stream()->Feed(sound.data(), 512));
  reader.Stop();
  EXPECT_EQ(recorder.packets(), 4);
  EXPECT_EQ(recorder.empty(), 1);
  EXPECT_EQ(recorder.misshapen(), 0) << "an empty packet has no data";
  EXPECT_EQ(recorder.sizes(), (std::vector<uint32_t>{2048, 2048, 2048}));
  ASSERT_EQ(recorder.left().size(), 3u * 512);
  EXPECT_EQ(recorder.left()[0], 0.25f);
  EXPECT_EQ(recorder.left()[512], 0.0f);
  EXPECT_EQ(recorder.right()[1023], 0.0f);
  EXPECT_EQ(recorder.left()[1024], 0.25f);
}

// The factory's reader belongs to its maker, who deletes it once, also
// after a failed Init (AddressSanitizer reports a second release).
TEST(SFAudioReaderFactoryTest, AReaderThatFailsInitIsReleasedOnceByItsOwner) {
  const char* saved = std::getenv("PULSE_SERVER");
  const std::string savedServer = saved ? saved : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/qv-sound-test", 1);
  auto* reader = static_cast<AudioReader*>(FacilityRegistry::Instance()->Create("Audio_Reader_SoundFlower"));
  ASSERT_NE(reader, nullptr);
  EXPECT_NE(dynamic_cast<SFAudioReader*>(reader), nullptr);
  LogCapture log;
  EXPECT_FALSE(reader->Init());
  EXPECT_TRUE(log.Contains("AudioReader - cannot reach the sound server"));
  delete reader;
  if (saved)
    setenv("PULSE_SERVER", savedServer.c_str(), 1);
  else
    unsetenv("PULSE_SERVER");
}

}  // namespace
