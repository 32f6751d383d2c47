// The system sound reader against a private PulseAudio server: the
// defaults it switches and puts back (read with pactl), the sound it
// records from the loopback device, and the ways a process can end.
#include "QVDesktop/SFAudioReader.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "tests/QVDesktop/SoundReaderRecorder.h"
#include "tests/QVVideoStream/VideoStreamProducer/SoundAnalysis.h"
#include "tests/common/QVSocket/LogCapture.h"
#include "tests/support/PulseAudioFixture.h"

namespace {

constexpr auto kSoundLimit = std::chrono::seconds(10);
constexpr int kRate = 48000;

class SFAudioReaderPulseTest : public qvtest::PulseAudioFixture {
 protected:
  void SetUp() override {
    PulseAudioFixture::SetUp();
    SetSystemSoundOutput("Soundflower (2ch)");
  }
  void TearDown() override {
    SetSystemSoundOutput("");
    PulseAudioFixture::TearDown();
  }

  qvplatform::PulseAudioDeviceSet::Options Server() {
    qvplatform::PulseAudioDeviceSet::Options options;
    options.serverAddress = server().Address();
    return options;
  }
  void ExpectUserDefaults() {
    EXPECT_EQ(PactlInfo("Default Sink"), qvtest::kUserOutputSink);
    EXPECT_EQ(PactlInfo("Default Source"), qvtest::kUserInputSource);
  }
};

TEST_F(SFAudioReaderPulseTest, ATonePlayedWhileRunningComesOutAtItsLevelAndFrequency) {
  const size_t settle = kRate / 10, measured = kRate * 8 / 10;
  SoundReaderRecorder recorder(settle + measured);
  SFAudioReader reader(Server());
  recorder.Listen(reader);
  ASSERT_TRUE(reader.Init());
  reader.Start();
  EXPECT_EQ(PactlInfo("Default Sink"), qvtest::kLoopbackSink);
  EXPECT_EQ(PactlInfo("Default Source"), qvtest::kLoopbackMonitor);

  auto tone = PlayTone(qvtest::kLoopbackSink, 1000, 0.5f, 0.25f, 3.0);
  const bool heard = recorder.WaitForSound(kSoundLimit);
  reader.Stop();
  ExpectUserDefaults();
  ASSERT_TRUE(heard) << "no tone arrived; server log:\n" << server().Log();

  EXPECT_EQ(recorder.misshapen(), 0);
  for (uint32_t size : recorder.sizes()) ASSERT_EQ(size, SFAudioReader::kFrameSize * sizeof(float));
  const std::vector<float> whole_left(recorder.left().begin() + settle,
                                      recorder.left().begin() + settle + measured);
  // Judged on the longest stretch without a gap the server filled with
  // zeros (a loaded machine may starve the player or the capture); a
  // tenth of a second is a hundred periods.
  const soundanalysis::Stretch stretch = soundanalysis::LongestUnbrokenStretch(whole_left);
  ASSERT_GE(stretch.size(), static_cast<size_t>(kRate / 10)) << "the tone arrived in pieces only";
  const auto from = recorder.left().begin() + settle;
  const std::vector<float> left(from + stretch.begin, from + stretch.end);
  const auto from_right = recorder.right().begin() + settle;
  const std::vector<float> right(from_right + stretch.begin, from_right + stretch.end);
  EXPECT_NEAR(soundanalysis::Rms(left), 0.5 / std::sqrt(2.0), 0.02);
  EXPECT_NEAR(soundanalysis::Rms(right), 0.25 / std::sqrt(2.0), 0.01);
  EXPECT_NEAR(soundanalysis::Frequency(left, kRate), 1000.0, 5.0);
  EXPECT_NEAR(soundanalysis::Frequency(right, kRate), 1000.0, 5.0);
}

// Between two tones the loopback device plays nothing, and the server
// records that as samples of zero, not as a hole: those packets are sound
// (digital silence in the middle of sound) and keep their samples, so the
// encoder never loses the frame it was filling.
TEST_F(SFAudioReaderPulseTest, QuietBetweenTonesKeepsItsSamples) {
  SoundReaderRecorder recorder(kRate * 3);
  SFAudioReader reader(Server());
  recorder.Listen(reader);
  ASSERT_TRUE(reader.Init());
  reader.Start();
  auto first = PlayTone(qvtest::kLoopbackSink, 1000, 0.5f, 0.5f, 0.3);
  ASSERT_TRUE(recorder.WaitFor(kSoundLimit, [](const SoundReaderRecorder& r) { return !r.left().empty(); }))
      << "no tone arrived; server log:\n" << server().Log();
  first->WaitForExit(10000);
  // A good stretch of nothing played, then sound again.
  ASSERT_TRUE(recorder.WaitFor(kSoundLimit, [](const SoundReaderRecorder& r) { return r.left().size() >= kRate; }));
  auto second = PlayTone(qvtest::kLoopbackSink, 1000, 0.5f, 0.5f, 0.3);
  second->WaitForExit(10000);
  const bool recorded = recorder.WaitFor(kSoundLimit, [](const SoundReaderRecorder& r) { return r.left().size() >= kRate * 2; });
  reader.Stop();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorder.misshapen(), 0);
  EXPECT_EQ(recorder.empty(), 0) << "zeros from the server were taken for silence";
  for (uint32_t size : recorder.sizes()) ASSERT_EQ(size, SFAudioReader::kFrameSize * sizeof(float));
  // The quiet stretch is there, as whole packets of zeros.
  const std::vector<float>& left = recorder.left();
  size_t longestQuiet = 0, quiet = 0;
  for (float sample : left) {
    quiet = sample == 0.0f ? quiet + 1 : 0;
    longestQuiet = std::max(longestQuiet, quiet);
  }
  EXPECT_GE(longestQuiet, static_cast<size_t>(SFAudioReader::kFrameSize));
}

// How far ahead of its monitor a sink has rendered, from `pactl list
// sinks`; -1 when it is not listed.
long SinkLatencyUs(const std::string& listing, const std::string& sink) {
  const size_t section = listing.find("Name: " + sink + "\n");
  if (section == std::string::npos) return -1;
  const size_t latency = listing.find("Latency: ", section);
  return latency == std::string::npos ? -1 : std::atol(listing.c_str() + latency + 9);
}

// A player already plays into the user's output, asking for no latency,
// when the reader switches the system's sound onto the loopback device. The
// device must not go on rendering seconds ahead of its monitor (an idle
// null sink renders two seconds at a time), or recording waits that long
// for its first sound.
TEST_F(SFAudioReaderPulseTest, SoundMovedOntoTheLoopbackIsRecordedWithoutTheDevicesBacklog) {
  auto player = PlayToneOnDefaultOutput(1000, 0.5f, 60.0);
  const auto deadline = std::chrono::steady_clock::now() + kSoundLimit;
  while (Pactl("list short sink-inputs").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(Pactl("list short sink-inputs").empty()) << "the player did not start";

  SoundReaderRecorder recorder(kRate / 10);
  SFAudioReader reader(Server());
  recorder.Listen(reader);
  ASSERT_TRUE(reader.Init());
  reader.Start();
  const long aheadUs = SinkLatencyUs(Pactl("list sinks"), qvtest::kLoopbackSink);
  const bool heard = recorder.WaitForSound(kSoundLimit);
  reader.Stop();
  ASSERT_GE(aheadUs, 0) << Pactl("list sinks");
  EXPECT_LT(aheadUs, 200000) << "the loopback device renders that far ahead of its monitor";
  EXPECT_TRUE(heard) << "the player's sound was not recorded";
  ExpectUserDefaults();
}

TEST_F(SFAudioReaderPulseTest, DestructionWithoutStopPutsTheDefaultsBack) {
  {
    SFAudioReader reader(Server());
    ASSERT_TRUE(reader.Init());
    reader.Start();
    ASSERT_EQ(PactlInfo("Default Sink"), qvtest::kLoopbackSink);
  }
  ExpectUserDefaults();
}

class SFAudioReaderFastDeviceTest : public SFAudioReaderPulseTest {
 protected:
  qvtest::PulseAudioServerConfig Config() const override {
    qvtest::PulseAudioServerConfig config;
    config.loopbackRate = 96000;
    return config;
  }
};

TEST_F(SFAudioReaderFastDeviceTest, A96kHzLoopbackDeviceIsRefusedAndNothingStaysSwitched) {
  LogCapture log;
  SFAudioReader reader(Server());
  EXPECT_FALSE(reader.Init());
  EXPECT_TRUE(log.Contains("Sampling rate (96000) is not supported")) << log.Text();
  ExpectUserDefaults();
}

// A process that ends with the reader still running, by exit or by a
// signal, still gives the user's devices back.
struct ExitCase {
  const char* name;
  const char* mode;
  int signal;  // sent once the helper is ready; 0: it exits by itself
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class SFAudioReaderExitTest : public SFAudioReaderPulseTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(SFAudioReaderExitTest, TheDefaultsComeBackWhenTheProcessEnds) {
  const ExitCase& c = GetParam();
  const std::string ready = server().Folder() + "/helper-ready";
  // The helper leaves its reader running on purpose: a leak report at its
  // exit would only hide the exit status, whatever the suite's options say.
  qvtest::LocalProcess helper({SF_EXIT_HELPER, server().Address(), c.mode, ready},
                              {"ASAN_OPTIONS=detect_leaks=0"}, server().Folder() + "/helper.log");
  const auto deadline = std::chrono::steady_clock::now() + kSoundLimit;
  while (!std::filesystem::exists(ready) && helper.Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (c.signal == 0) {
    const int status = helper.WaitForExit(10000);
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the helper did not get going";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  } else {
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the helper did not get going";
    EXPECT_EQ(PactlInfo("Default Sink"), qvtest::kLoopbackSink);
    kill(helper.pid(), c.signal);
    const int status = helper.WaitForExit(10000);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << "the process still ends by the signal";
  }
  ExpectUserDefaults();
}

INSTANTIATE_TEST_SUITE_P(Ways, SFAudioReaderExitTest,
                         ::testing::Values(ExitCase{"Exit", "exit", 0}, ExitCase{"Terminated", "wait", SIGTERM},
                                           ExitCase{"Interrupted", "wait", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
