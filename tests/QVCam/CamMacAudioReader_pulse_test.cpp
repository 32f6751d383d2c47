#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QVCam/CamMacAudioReader.h"
#include "base/sigslot.h"
#include "common/NotificationManager.h"
#include "platform/audio/PulseAudioDeviceSet.h"
#include "tests/support/PulseAudioFixture.h"

namespace {

double Rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float sample : samples) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

double Frequency(const std::vector<float>& samples, int rate) {
  size_t crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) crossings += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
  return static_cast<double>(crossings) * rate / static_cast<double>(samples.size());
}

// Both channels of what the reader emits, once sound has begun.
class StereoRecorder : public sigslot::has_slots<> {
 public:
  explicit StereoRecorder(size_t wanted) : wanted_(wanted) {}
  void OnData(int, void* payload) {
    const auto* packet = static_cast<const tAudioPackage*>(payload);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!packet->Data || left_.size() >= wanted_ || packet->Data->numberBuffers != 2) return;
    const size_t frames = packet->Size / sizeof(float);
    const auto* left = static_cast<const float*>(packet->Data->buffers[0].data);
    const auto* right = static_cast<const float*>(packet->Data->buffers[1].data);
    left_.insert(left_.end(), left, left + frames);
    right_.insert(right_.end(), right, right + frames);
    if (left_.size() >= wanted_) full_.notify_all();
  }
  bool WaitUntilFull() {
    std::unique_lock<std::mutex> lock(mutex_);
    return full_.wait_for(lock, std::chrono::seconds(10), [this] { return left_.size() >= wanted_; });
  }
  const std::vector<float>& left() const { return left_; }
  const std::vector<float>& right() const { return right_; }

 private:
  const size_t wanted_;
  std::mutex mutex_;  // packets arrive on the sound server's thread
  std::condition_variable full_;
  std::vector<float> left_, right_;
};

class CamMacAudioReaderPulseTest : public qvtest::PulseAudioFixture {
 protected:
  // The microphone's own level, recorded in mono by the server's tool.
  double MonoReferenceRms(int rate) {
    const std::string path = server().Folder() + "/mono.raw";
    qvtest::LocalProcess recording(
        {"timeout", "1", "parec", "--server=" + server().Address(), "--device=" + std::string(qvtest::kUserInputSource),
         "--raw", "--format=float32le", "--channels=1", "--rate=" + std::to_string(rate)},
        {}, path);
    recording.WaitForExit(5000);
    std::ifstream in(path, std::ios::binary);
    std::vector<float> samples;
    float sample;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof(sample))) samples.push_back(sample);
    // The first tenth of a second may still be the stream settling.
    if (samples.size() < static_cast<size_t>(rate) / 2) return -1;
    return Rms(std::vector<float>(samples.begin() + rate / 10, samples.end()));
  }

  std::unique_ptr<CamMacAudioReader> MakeReader() {
    const std::string address = server().Address();
    return std::make_unique<CamMacAudioReader>([address]() -> std::shared_ptr<qvplatform::AudioDeviceSet> {
      qvplatform::PulseAudioDeviceSet::Options options;
      options.serverAddress = address;
      std::string error;
      return qvplatform::PulseAudioDeviceSet::Connect(options, &error);
    });
  }
};

// Neither a built-in microphone nor a built-in input exists here, so the
// reader falls back to the default input: the mono 44.1 kHz "User
// Microphone". Its sine arrives on both channels, each at the source's own
// level: the server copies mono to both sides instead of halving it.
TEST_F(CamMacAudioReaderPulseTest, TheMonoMicrophoneArrivesAsStereoAtItsOwnLevel) {
  auto reader = MakeReader();
  ASSERT_TRUE(reader->Init()) << server().Log();
  ASSERT_TRUE(reader->GetInputDevice().has_value());
  EXPECT_EQ(reader->GetInputDevice()->name, qvtest::kUserInputName);
  EXPECT_EQ(reader->GetInputDevice()->channels, 1u);
  const tAudioConfig* config = reader->GetAudioConfig();
  EXPECT_EQ(config->SamplesPerSec, 44100);
  EXPECT_EQ(config->Channels, 2);

  const int rate = config->SamplesPerSec;
  StereoRecorder recorder(rate / 2);
  reader->SignalDataReady.connect(&recorder, &StereoRecorder::OnData);
  reader->Start();
  const bool full = recorder.WaitUntilFull();
  reader->Stop();
  ASSERT_TRUE(full) << server().Log();

  EXPECT_EQ(recorder.left(), recorder.right());
  EXPECT_NEAR(Frequency(recorder.left(), rate), qvtest::kUserInputFrequency, 10.0);
  const double reference = MonoReferenceRms(rate);
  ASSERT_GT(reference, 0.1) << "the reference recording failed";
  EXPECT_NEAR(Rms(recorder.left()), reference, 0.02 * reference);
}

}  // namespace
