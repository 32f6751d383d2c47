#include "platform/audio/PulseAudioCaptureStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/PulseAudioDeviceSet.h"
#include "tests/support/PulseAudioFixture.h"

namespace qvplatform {
namespace {

constexpr uint32_t kRate = 48000;

double Rms(const float* samples, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(count));
}

// Rising zero crossings per second.
double Frequency(const float* samples, size_t count, uint32_t rate) {
  size_t crossings = 0;
  for (size_t i = 1; i < count; ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++crossings;
  }
  return static_cast<double>(crossings) * rate / static_cast<double>(count);
}

// Keeps what a capture stream delivers from the first packet with sound on,
// until it holds `wanted` frames per channel.
class ToneRecorder {
 public:
  ToneRecorder(uint32_t framesPerPacket, size_t wanted) : framesPerPacket_(framesPerPacket), wanted_(wanted) {
    left_.reserve(wanted + framesPerPacket);
    right_.reserve(wanted + framesPerPacket);
  }

  void OnPacket(const AudioPacket& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++packets_;
    if (packet.frames != framesPerPacket_ || packet.channelCount != kCaptureChannels) ++misshapen_;
    if (left_.size() >= wanted_) return;
    if (left_.empty() && Peak(packet.channels[0], packet.frames) < 0.05f) return;
    left_.insert(left_.end(), packet.channels[0], packet.channels[0] + packet.frames);
    right_.insert(right_.end(), packet.channels[1], packet.channels[1] + packet.frames);
    if (left_.size() >= wanted_) full_.notify_all();
  }

  bool WaitUntilFull(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return full_.wait_for(lock, limit, [this] { return left_.size() >= wanted_; });
  }

  // After the stream has stopped.
  const std::vector<float>& left() const { return left_; }
  const std::vector<float>& right() const { return right_; }
  int packets() const { return packets_; }
  int misshapen() const { return misshapen_; }

 private:
  static float Peak(const float* samples, uint32_t count) {
    float peak = 0;
    for (uint32_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
  }

  const uint32_t framesPerPacket_;
  const size_t wanted_;
  std::mutex mutex_;  // packets arrive on the connection's thread
  std::condition_variable full_;
  std::vector<float> left_, right_;
  int packets_ = 0;
  int misshapen_ = 0;
};

class PulseAudioCaptureTest : public qvtest::PulseAudioFixture {
 protected:
  void SetUp() override {
    PulseAudioFixture::SetUp();
    PulseAudioDeviceSet::Options options;
    options.serverAddress = server().Address();
    std::string error;
    set_ = PulseAudioDeviceSet::Connect(options, &error);
    ASSERT_TRUE(set_) << error;
  }
  void TearDown() override {
    set_.reset();
    PulseAudioFixture::TearDown();
  }

  std::unique_ptr<AudioCaptureStream> Capture(const std::string& device, uint32_t framesPerPacket,
                                              AudioPacketCallback onPacket) {
    AudioCaptureFormat format;
    format.sampleRate = kRate;
    format.framesPerPacket = framesPerPacket;
    return set_->CreateCaptureStream(device, format, std::move(onPacket));
  }

  std::unique_ptr<PulseAudioDeviceSet> set_;
};

class LoopbackToneTest : public PulseAudioCaptureTest, public ::testing::WithParamInterface<uint32_t> {};

// A tone played into the loopback device comes out of its input side, each
// channel at its own level and at the tone's frequency, in packets of
// exactly the configured size.
TEST_P(LoopbackToneTest, ToneThroughTheLoopbackMonitorKeepsLevelAndFrequency) {
  const uint32_t framesPerPacket = GetParam();
  // 100 ms to settle, then 0.8 s measured.
  const size_t settle = kRate / 10;
  const size_t measured = kRate * 8 / 10;
  ToneRecorder recorder(framesPerPacket, settle + measured);
  auto stream = Capture(qvtest::kLoopbackMonitor, framesPerPacket,
                        [&](const AudioPacket& packet) { recorder.OnPacket(packet); });
  ASSERT_TRUE(stream->Start());
  auto tone = PlayTone(qvtest::kLoopbackSink, 1000, 0.5f, 0.25f, 3.0);

  const bool full = recorder.WaitUntilFull(std::chrono::seconds(10));
  stream->Stop();
  ASSERT_TRUE(full) << "no tone arrived; server log:\n" << server().Log();

  EXPECT_EQ(recorder.misshapen(), 0) << "of " << recorder.packets() << " packets";
  const float* left = recorder.left().data() + settle;
  const float* right = recorder.right().data() + settle;
  EXPECT_NEAR(Rms(left, measured), 0.5 / std::sqrt(2.0), 0.02);
  EXPECT_NEAR(Rms(right, measured), 0.25 / std::sqrt(2.0), 0.01);
  EXPECT_NEAR(Frequency(left, measured, kRate), 1000.0, 10.0);
  EXPECT_NEAR(Frequency(right, measured, kRate), 1000.0, 10.0);
}

// One packet shorter than the server's fragments, one that spans several.
INSTANTIATE_TEST_SUITE_P(PacketSizes, LoopbackToneTest, ::testing::Values(480u, 4096u));

// The user's microphone (mono, 44.1 kHz) is delivered as stereo at the
// chosen rate: the layer asks the server to convert.
TEST_F(PulseAudioCaptureTest, DefaultInputIsConvertedToStereoAtTheChosenRate) {
  const size_t measured = kRate / 2;
  ToneRecorder recorder(512, measured);
  auto stream = Capture(set_->DefaultDeviceId(AudioDirection::Input), 512,
                        [&](const AudioPacket& packet) { recorder.OnPacket(packet); });
  ASSERT_TRUE(stream->Start());
  const bool full = recorder.WaitUntilFull(std::chrono::seconds(10));
  stream->Stop();
  ASSERT_TRUE(full);

  EXPECT_EQ(recorder.misshapen(), 0);
  EXPECT_NEAR(Frequency(recorder.left().data(), measured, kRate), qvtest::kUserInputFrequency, 10.0);
  EXPECT_GT(Rms(recorder.left().data(), measured), 0.01);
  EXPECT_EQ(recorder.left(), recorder.right());
}

TEST_F(PulseAudioCaptureTest, StartFailsOnAnUnknownSource) {
  auto stream = Capture("no_such_source", 512, [](const AudioPacket&) {});
  EXPECT_FALSE(stream->Start());
  stream->Stop();
}

TEST_F(PulseAudioCaptureTest, RecordsAgainAfterARestart) {
  std::mutex mutex;
  std::condition_variable arrived;
  int packets = 0;
  auto stream = Capture(qvtest::kLoopbackMonitor, 256, [&](const AudioPacket&) {
    std::lock_guard<std::mutex> lock(mutex);
    ++packets;
    arrived.notify_all();
  });
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(stream->Start());
    std::unique_lock<std::mutex> lock(mutex);
    const int before = packets;
    EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return packets > before; }))
        << "run " << run;
    lock.unlock();
    stream->Stop();
  }
}

// Stop must not return while a packet is being handled, and nothing may be
// delivered after it has returned.
TEST_F(PulseAudioCaptureTest, StopWaitsForTheCallbackInProgressAndEndsDelivery) {
  std::mutex mutex;
  std::condition_variable changed;
  bool inCallback = false;
  bool release = false;
  std::atomic<bool> stopReturned{false};
  std::atomic<bool> stopReturnedDuringCallback{false};
  std::atomic<int> packets{0};
  auto stream = Capture(qvtest::kLoopbackMonitor, 256, [&](const AudioPacket&) {
    ++packets;
    std::unique_lock<std::mutex> lock(mutex);
    if (inCallback) return;  // only the first packet is held
    inCallback = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    if (stopReturned) stopReturnedDuringCallback = true;
  });
  ASSERT_TRUE(stream->Start());
  auto tone = PlayTone(qvtest::kLoopbackSink, 1000, 0.5f, 0.5f, 5.0);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inCallback; }));
  }
  std::thread stopper([&] {
    stream->Stop();
    stopReturned = true;
  });
  // A Stop that did not wait would have returned by now; one that waits
  // cannot, whatever the timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  stopper.join();
  EXPECT_FALSE(stopReturnedDuringCallback);

  const int afterStop = packets;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the tone still plays
  EXPECT_EQ(packets, afterStop);
}

}  // namespace
}  // namespace qvplatform
