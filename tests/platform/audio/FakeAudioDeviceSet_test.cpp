/*
 * Exercises the in-memory audio device set and its capture stream without a sound server: lookup
 * by name prefix, switching the default per direction, and turning fed samples into packets.
 * Lookups and switches run as tables of cases over one shared device list. The capture tests
 * create a stream through the set, start it, push interleaved samples in by hand and check what
 * the callback recorded. The last test adds two threads, one held inside the callback and one
 * calling Stop, to check that Stop waits.
 */
#include "platform/audio/FakeAudioDeviceSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/FakeAudioCaptureStream.h"

namespace qvplatform {
namespace {

AudioDevice Device(const std::string& id, const std::string& name, AudioDirection direction) {
  AudioDevice device;
  device.id = id;
  device.name = name;
  device.direction = direction;
  device.channels = 2;
  device.sampleRate = 48000;
  return device;
}

// Shaped like a desktop: the loopback device on both sides, a microphone, speakers.
std::vector<AudioDevice> DesktopDevices() {
  return {Device("mic", "Built-in Microphone", AudioDirection::Input),
          Device("loop.in", "Soundflower (2ch)", AudioDirection::Input),
          Device("loop.in64", "Soundflower (64ch)", AudioDirection::Input),
          Device("speakers", "Built-in Output", AudioDirection::Output),
          Device("loop.out", "Soundflower (2ch)", AudioDirection::Output)};
}

struct FindCase {
  std::string name;
  AudioDirection direction;
  std::string prefix;
  std::string expectedId;  // empty: none found
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FindCase. It makes a failing case print its name instead of raw bytes.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindAudioDeviceTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindAudioDeviceTest, FindsTheFirstDeviceOfTheDirectionByNamePrefix) {
  const FindCase& c = GetParam();
  const auto found = FindAudioDevice(DesktopDevices(), c.direction, c.prefix);
  // A missing device is turned into an empty id, so one comparison covers both the found and the
  // not-found cases.
  EXPECT_EQ(found ? found->id : std::string(), c.expectedId);
}

// "Soundflower" is a prefix of both loop.in and loop.in64, and loop.in is expected because
// DesktopDevices lists it first; reordering that list breaks the case. An empty prefix would match
// every name in a plain comparison, so the last case pins down that it finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindAudioDeviceTest,
    ::testing::Values(FindCase{"WholeName", AudioDirection::Input, "Soundflower (2ch)", "loop.in"},
                      FindCase{"PrefixTakesTheFirstInOrder", AudioDirection::Input, "Soundflower", "loop.in"},
                      FindCase{"SameNameOtherDirection", AudioDirection::Output, "Soundflower (2ch)", "loop.out"},
                      FindCase{"NameOnlyOnTheOtherSide", AudioDirection::Output, "Built-in Microphone", ""},
                      FindCase{"LongerThanAnyName", AudioDirection::Input, "Soundflower (2ch) extra", ""},
                      FindCase{"CaseMatters", AudioDirection::Input, "soundflower", ""},
                      FindCase{"EmptyPrefixFindsNothing", AudioDirection::Input, "", ""}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return info.param.name; });

struct SwitchCase {
  std::string name;
  AudioDirection direction;
  std::string deviceId;
  bool failing;
  bool expectSuccess;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class FakeDefaultSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(FakeDefaultSwitchTest, ChangesTheDefaultOnlyToADeviceOfThatDirection) {
  const SwitchCase& c = GetParam();
  FakeAudioDeviceSet set(DesktopDevices());
  // Both defaults get a known id first, so a refused switch has something to keep. These calls
  // must not count as changes: the test later expects exactly 1 after a success and 0 after a
  // refusal.
  set.SetInitialDefault(AudioDirection::Input, "mic");
  set.SetInitialDefault(AudioDirection::Output, "speakers");
  set.FailSettingDefault(c.direction, c.failing);
  // Read before the attempt, because a refused switch must leave exactly this id in place.
  const std::string before = set.DefaultDeviceId(c.direction);

  EXPECT_EQ(set.SetDefaultDevice(c.direction, c.deviceId), c.expectSuccess);

  EXPECT_EQ(set.DefaultDeviceId(c.direction), c.expectSuccess ? c.deviceId : before);
  EXPECT_EQ(set.DefaultChanges(c.direction), c.expectSuccess ? 1 : 0);
}

// InputToAnOutputId uses an id that exists, but only on the output side, so it tests the direction
// check apart from the unknown id in the next case. The two failing cases use ids that succeed in
// the first two rows, so only the failure switch can explain the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeDefaultSwitchTest,
    ::testing::Values(SwitchCase{"InputToLoopback", AudioDirection::Input, "loop.in", false, true},
                      SwitchCase{"OutputToLoopback", AudioDirection::Output, "loop.out", false, true},
                      SwitchCase{"InputToAnOutputId", AudioDirection::Input, "loop.out", false, false},
                      SwitchCase{"UnknownDevice", AudioDirection::Output, "nothing", false, false},
                      SwitchCase{"FailingInput", AudioDirection::Input, "loop.in", true, false},
                      SwitchCase{"FailingOutput", AudioDirection::Output, "loop.out", true, false}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

TEST(FakeDefaultDirectionTest, FailingOneDirectionLeavesTheOtherWorking) {
  FakeAudioDeviceSet set(DesktopDevices());
  set.FailSettingDefault(AudioDirection::Input, true);
  EXPECT_FALSE(set.SetDefaultDevice(AudioDirection::Input, "loop.in"));
  EXPECT_TRUE(set.SetDefaultDevice(AudioDirection::Output, "loop.out"));
}

// A capture stream on the fake set, and the packets it delivered.
class FakeCaptureTest : public ::testing::Test {
 protected:
  // The callback captures the fixture, so a stream must not outlive it; the tests keep their
  // streams in locals or temporaries, which go before the fixture does. Only the first left sample
  // of each packet is kept, which is enough to count packets and tell where each one began.
  std::unique_ptr<AudioCaptureStream> Create(const std::string& deviceId, uint32_t framesPerPacket = 4) {
    AudioCaptureFormat format;
    format.sampleRate = 48000;
    format.framesPerPacket = framesPerPacket;
    return set_.CreateCaptureStream(deviceId, format, [this](const AudioPacket& packet) {
      std::lock_guard<std::mutex> lock(mutex_);
      firstLeftSamples_.push_back(packet.channels[0][0]);
    });
  }

  std::vector<float> FirstLeftSamples() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstLeftSamples_;
  }

  // Builds interleaved stereo with a rising left channel and a silent right one. Frames(4, 1.0f)
  // gives 1, 0, 2, 0, 3, 0, 4, 0, so a packet made from it starts with 1 on the left.
  static std::vector<float> Frames(size_t count, float first) {
    std::vector<float> frames;
    for (size_t i = 0; i < count; ++i) {
      frames.push_back(first + static_cast<float>(i));
      frames.push_back(0.0f);
    }
    return frames;
  }

  FakeAudioDeviceSet set_{DesktopDevices()};
  std::mutex mutex_;  // packets arrive on the feeding thread
  std::vector<float> firstLeftSamples_;
};

TEST_F(FakeCaptureTest, StartsOnlyOnAnInputDevice) {
  EXPECT_TRUE(Create("loop.in")->Start());
  EXPECT_FALSE(Create("loop.out")->Start());
  EXPECT_FALSE(Create("nothing")->Start());
  // A packet size of zero is refused by Start, not at creation: Create still has to return a
  // stream here for Start to be called on it.
  EXPECT_FALSE(Create("loop.in", 0)->Start());
}

TEST_F(FakeCaptureTest, DeliversFedSoundOnlyWhileStarted) {
  auto stream = Create("loop.in");
  FakeAudioCaptureStream* fake = set_.LatestCaptureStream();
  ASSERT_EQ(fake, stream.get());
  const auto frames = Frames(4, 1.0f);

  // Four frames fill exactly one packet. Of the three feeds only the middle one falls between
  // Start and Stop, so a single 1.0 is recorded.
  EXPECT_FALSE(fake->Feed(frames.data(), 4));
  ASSERT_TRUE(stream->Start());
  EXPECT_TRUE(fake->Feed(frames.data(), 4));
  stream->Stop();
  EXPECT_FALSE(fake->Feed(frames.data(), 4));

  EXPECT_EQ(FirstLeftSamples(), std::vector<float>{1.0f});
}

TEST_F(FakeCaptureTest, RestartDropsThePartialPacketOfTheEarlierRun) {
  auto stream = Create("loop.in");
  FakeAudioCaptureStream* fake = set_.LatestCaptureStream();
  ASSERT_TRUE(stream->Start());
  // Three of the four frames a packet needs, so nothing is delivered yet. If they survived the
  // restart, the next packet would begin with 100 instead of 1.
  const auto stale = Frames(3, 100.0f);
  fake->Feed(stale.data(), 3);
  stream->Stop();
  ASSERT_TRUE(stream->Start());
  const auto fresh = Frames(4, 1.0f);
  fake->Feed(fresh.data(), 4);
  EXPECT_EQ(FirstLeftSamples(), std::vector<float>{1.0f});
}

TEST_F(FakeCaptureTest, ForgetsAStreamThatIsDestroyed) {
  auto first = Create("mic");
  auto second = Create("loop.in");
  EXPECT_EQ(set_.LatestCaptureStream(), second.get());
  second.reset();
  // With the newest stream gone, the latest is the one created before it that still lives, and
  // null once none is left.
  EXPECT_EQ(set_.LatestCaptureStream(), first.get());
  first.reset();
  EXPECT_EQ(set_.LatestCaptureStream(), nullptr);
}

TEST(FakeCaptureStopTest, StopWaitsForTheCallbackInProgress) {
  FakeAudioDeviceSet set(DesktopDevices());
  std::mutex mutex;
  std::condition_variable changed;
  bool inCallback = false;
  bool release = false;
  std::atomic<bool> stopReturned{false};
  bool stopReturnedDuringCallback = false;
  AudioCaptureFormat format;
  format.framesPerPacket = 1;
  auto stream = set.CreateCaptureStream("loop.in", format, [&](const AudioPacket&) {
    std::unique_lock<std::mutex> lock(mutex);
    inCallback = true;
    changed.notify_all();
    // The time limit keeps a broken run from hanging for ever. The wait gives up the mutex, which
    // lets the test thread see inCallback and later set release.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    // Sampled while the callback is still running: a Stop that returned early would already have
    // set the flag.
    stopReturnedDuringCallback = stopReturned;
  });
  ASSERT_TRUE(stream->Start());
  const float frame[2] = {0.5f, 0.5f};
  std::thread feeder([&] { set.LatestCaptureStream()->Feed(frame, 1); });
  {
    // Stop may only be called once the callback is known to be running; otherwise it could finish
    // before the packet arrives and the test would prove nothing.
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inCallback; }));
  }
  std::thread stopper([&] {
    stream->Stop();
    stopReturned = true;
  });
  // A Stop that did not wait would have returned by now; one that waits
  // cannot, whatever the timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  feeder.join();
  stopper.join();
  // This flag is a plain bool written on the feeder thread; joining that thread first is what
  // makes reading it here well defined.
  EXPECT_FALSE(stopReturnedDuringCallback);
  EXPECT_TRUE(stopReturned);
}

}  // namespace
}  // namespace qvplatform
