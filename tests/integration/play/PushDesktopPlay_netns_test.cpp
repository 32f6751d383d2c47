// A whole play of the pushed desktop: the player on host 1 logs in to the
// LAN domain and plays "push desktop" to the receiver emulator on host 2.
// The feature captures a private Xorg screen (dummy driver) painted in one
// known colour and the loopback device of a private PulseAudio server; the
// emulator dumps what arrives, and the dumps are judged by ffprobe and
// ffmpeg, tools that share no code with the sender.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVDesktop/DesktopDisplayServices.h"
#include "QVDesktop/MacDesktopConfiguration.h"
#include "QVDesktop/QVPushDesktop.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "QVVideoStream/VideoStreamProducer/GenericVRConfig.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "common/FacilityFactory.h"
#include "common/FacilityRegistry.h"
#include "platform/display/X11DisplayServices.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/QVVideoStream/VideoStreamProducer/SoundAnalysis.h"
#include "tests/platform/display/XrandrReport.h"
#include "tests/support/NetnsEnvironment.h"
#include "tests/support/PulseAudioFixture.h"
#include "tests/support/XServerFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/H264Probe.h"

namespace {

using landisc::EmulatorEvents;
using landisc::Field;

const char kUser[] = "alice";
const char kPassword[] = "secret";
const char kLoginCode[] = "4711";
const char kDomainStatus[] = "QV_Notification_PushPlayTest_Lan_Status";
constexpr int kReceptionPort = 6618;
constexpr int kPushDesktopKind = 4;
constexpr int kLoggedIn = 1;

// The colour painted on the screen; far from black, white and grey so a
// wrong channel order or an empty picture shows.
constexpr int kRed = 0x30, kGreen = 0x90, kBlue = 0xD0;
// Loose: the picture goes through 4:2:0 and a lossy encoder.
// The colour painted while the session is suspended.
constexpr int kOtherRed = 0xD0, kOtherGreen = 0x60, kOtherBlue = 0x20;
constexpr double kColourTolerance = 24.0;

// The test's own stand-in for the feature factory, made only when this
// build's desktop library registers none for the pushed desktop.
class FallbackPushDesktopFactory : public FacilityFactory {
 public:
  void* Create(const std::string& name) override {
    if (name != QVPushDesktop::kFacilityName) return nullptr;
    QVPlayerFeature* feature = new QVPushDesktop;
    feature->SetFacility(name, FacilityType_DesktopFeature);
    return feature;
  }
};

bool IsFactoryRegistered(const std::string& name) {
  for (const std::string& known : FacilityRegistry::Instance()->GetFactoryNames()) {
    if (known == name) return true;
  }
  return false;
}

using qvtest::MeanColour;
using qvtest::ProbedVideo;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

size_t CountLines(const EmulatorEvents& events, const std::string& event) { return events.Lines(event).size(); }

class PushDesktopPlayNetnsTest : public qvtest::PulseAudioFixture {
 protected:
  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    PulseAudioFixture::SetUp();
    xserver_ = qvtest::XServer::StartXorgDummy(screen_modes_);
    std::shared_ptr<qvplatform::DisplayServices> services =
        qvplatform::X11DisplayServices::Open(xserver_->Display());
    ASSERT_NE(services, nullptr);
    DesktopDisplayServices::Install(services);
    PaintScreen();
    if (!IsFactoryRegistered(QVPushDesktop::kFacilityName)) {
      fallback_registered_ =
          FacilityRegistry::Instance()->RegisterFactory(QVPushDesktop::kFacilityName, &fallback_factory_);
      std::fprintf(stderr, "note: no factory for %s in this build; the test registers its own\n",
                   QVPushDesktop::kFacilityName);
    }
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
    ASSERT_TRUE(execution_.Start());
    player_.Init(&execution_);
    statuses_ = std::make_unique<RecordingReceiver>(std::vector<std::string>{kDomainStatus});
    domain_ = player_.GetDomain("LiveDomain_Lan", kDomainStatus);
    ASSERT_NE(domain_, nullptr);
  }

  void TearDown() override {
    if (execution_.started()) {
      player_.StopMedia();
      barrier_.PassThrough(&execution_);
      barrier_.PassThrough(&execution_);
      execution_.Stop();
    }
    emulator_.reset();
    statuses_.reset();
    KeepDumpsOnlyOnFailure();
    if (fallback_registered_) FacilityRegistry::Instance()->UnregisterFactory(QVPushDesktop::kFacilityName);
    DesktopDisplayServices::Uninstall();
    xserver_.reset();
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
    talk_base::LogMessage::LogThreads(false);
    PulseAudioFixture::TearDown();
  }

  void KeepDumpsOnlyOnFailure() {
    if (dump_dir_.empty()) return;
    if (HasFailure()) {
      std::fprintf(stderr, "the emulator's dumps are kept in %s\n", dump_dir_.c_str());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dump_dir_, ignored);
  }

  void PaintScreen(int red = kRed, int green = kGreen, int blue = kBlue) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", red, green, blue);
    int status = -1;
    xserver_->Run(std::string("xsetroot -solid '") + colour + "'", &status);
    ASSERT_EQ(0, status) << "xsetroot failed";
  }

  void StartEmulator() {
    char pattern[] = "/tmp/qv-pushplay-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dump_dir_ = pattern;
    events_path_ = dump_dir_ + "/events.jsonl";
    std::vector<std::string> command{"python3", landisc::EmulatorScript(), "--user", kUser, "--password",
                                     kPassword, "--login-code", kLoginCode, "--dump-dir", dump_dir_,
                                     "--events", events_path_, "--no-discovery",
                                     // Without the peer's remote control the sender opens no
                                     // control stream: pictures, both command and both data
                                     // streams, and sound.
                                     "--stream-mask", "0x8FB"};
    command.insert(command.end(), emulator_answer_.begin(), emulator_answer_.end());
    emulator_ = std::make_unique<qvtest::PeerProcess>(2, command, dump_dir_ + "/emulator.out");
    ASSERT_TRUE(Events().WaitFor("started", [](const std::vector<std::string>& l) { return !l.empty(); }))
        << ReadFile(dump_dir_ + "/emulator.out");
  }
  EmulatorEvents Events() const { return EmulatorEvents(events_path_); }
  std::string VideoPath(int substream = 0) const {
    return dump_dir_ + (substream == 0 ? "/video.h264" : "/video" + std::to_string(substream) + ".h264");
  }

  bool WaitForLogin() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(landisc::kEventWaitMs);
    while (std::chrono::steady_clock::now() < end) {
      for (QVObjMap& post : statuses_->PostsNamed(kDomainStatus)) {
        if (post["STATE"].GetType() == QVObj::TYPE_INT32 && post["STATE"].GetInt() == kLoggedIn) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(landisc::kPollStepMs));
    }
    return false;
  }

  // Logs in, starts the emulator and plays the pushed desktop to it.
  void Play() {
    player_.LoginDomain("LiveDomain_Lan", kUser, kPassword, kDomainStatus);
    ASSERT_TRUE(WaitForLogin()) << "the LAN domain never reported a login";
    ASSERT_NO_FATAL_FAILURE(StartEmulator());
    BelongingsRecord peer;
    peer.m_Address = qvtest::Peer(2).address;
    peer.m_Port = kReceptionPort;
    peer.m_Password = kLoginCode;
    peer.m_WantedFeature = kPushDesktopKind;
    peer.DomainHandle = domain_;
    ASSERT_EQ(QVPlayer::kPlayOk, player_.PlayMedia(&peer)) << ReadFile(dump_dir_ + "/emulator.out");
    ASSERT_TRUE(player_.IsPlaying());
  }

  // The picture size the emulator agreed to.
  std::pair<int, int> AgreedSize() {
    const std::vector<std::string> answers = Events().Lines("auth_answer");
    if (answers.empty()) return {0, 0};
    return {std::atoi(Field(answers.back(), "video_width").c_str()),
            std::atoi(Field(answers.back(), "video_height").c_str())};
  }

  bool WaitForPictures(size_t count, int timeout_ms = 60000) {
    return Events().WaitFor(
        "video_frame", [count](const std::vector<std::string>& lines) { return lines.size() >= count; },
        timeout_ms);
  }

  // Waits until no picture has arrived for `quiet_ms`; false when pictures
  // kept coming for `timeout_ms`.
  bool WaitForQuiet(int quiet_ms, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t last = CountLines(Events(), "video_frame");
    auto last_change = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(landisc::kPollStepMs));
      const size_t now = CountLines(Events(), "video_frame");
      if (now != last) {
        last = now;
        last_change = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - last_change >= std::chrono::milliseconds(quiet_ms)) {
        return true;
      }
    }
    return false;
  }

  void StopAndDrain() {
    player_.StopMedia();
    ASSERT_TRUE(barrier_.PassThrough(&execution_));
    ASSERT_TRUE(barrier_.PassThrough(&execution_));
  }

  void ExpectEveryStreamClosed() {
    const size_t accepted = CountLines(Events(), "stream_accepted");
    EXPECT_GE(accepted, 2u) << "at least the picture and the sound stream";
    EXPECT_TRUE(Events().WaitFor("stream_closed", [accepted](const std::vector<std::string>& lines) {
      return lines.size() >= accepted;
    })) << "streams accepted " << accepted << ", closed " << CountLines(Events(), "stream_closed");
  }

  // The last picture the receiver has decodes to the colour given.
  void ExpectScreenColour(const ProbedVideo& video, int red = kRed, int green = kGreen, int blue = kBlue,
                          int substream = 0) {
    ASSERT_GT(video.frames, 0) << "ffprobe decoded nothing of " << VideoPath(substream);
    const MeanColour mean = qvtest::MeanColourOfPicture(VideoPath(substream), video, video.frames - 1);
    EXPECT_NEAR(red, mean.red, kColourTolerance);
    EXPECT_NEAR(green, mean.green, kColourTolerance);
    EXPECT_NEAR(blue, mean.blue, kColourTolerance);
  }

  // The screen's sizes, the first one its size at start.
  std::vector<qvtest::XServer::Size> screen_modes_ = qvtest::XServer::DefaultModes();
  std::unique_ptr<qvtest::XServer> xserver_;
  FallbackPushDesktopFactory fallback_factory_;
  bool fallback_registered_ = false;
  talk_base::Thread execution_;
  QVPlayer player_;
  std::unique_ptr<RecordingReceiver> statuses_;
  QVLiveDomain* domain_ = nullptr;
  PostBarrier barrier_;
  std::unique_ptr<qvtest::PeerProcess> emulator_;
  // Options of the emulator's answer that a test adds (--answer-options ...).
  std::vector<std::string> emulator_answer_;
  std::string dump_dir_;
  std::string events_path_;
};

TEST_F(PushDesktopPlayNetnsTest, TheReceiverGetsTheCapturedScreenAtTheAgreedSize) {
  ASSERT_NO_FATAL_FAILURE(Play());
  ASSERT_TRUE(WaitForPictures(10)) << "pictures received: " << CountLines(Events(), "video_frame");

  const std::pair<int, int> agreed = AgreedSize();
  ASSERT_GT(agreed.first, 0);
  const ProbedVideo video = qvtest::ProbeH264(VideoPath());
  EXPECT_EQ(agreed.first, video.width);
  EXPECT_EQ(agreed.second, video.height);
  EXPECT_GE(video.frames, 5);
  ASSERT_GT(video.frames, 0) << "ffprobe decoded nothing of " << VideoPath();
  ExpectScreenColour(video);

  ASSERT_NO_FATAL_FAILURE(StopAndDrain());
  EXPECT_FALSE(player_.IsPlaying());
  ExpectEveryStreamClosed();
}

// How many of the emulator's "video_frame" lines came on `substream`.
size_t CountFramesOf(const std::vector<std::string>& frames, int substream) {
  size_t count = 0;
  for (const std::string& line : frames) count += std::atoi(Field(line, "substream").c_str()) == substream;
  return count;
}

// The receiver agrees the multithread encoder: every picture comes in two
// stripes, the upper half on the first video stream and the lower half on
// the second, each a picture stream of its own that decodes on its own.
TEST_F(PushDesktopPlayNetnsTest, WithTheMultithreadEncoderBothStripesArriveEachOnItsStream) {
  emulator_answer_ = {"--answer-options", "0x82"};  // lip sync and the multithread encoder
  ASSERT_NO_FATAL_FAILURE(Play());
  const bool both = Events().WaitFor(
      "video_frame",
      [](const std::vector<std::string>& frames) {
        return CountFramesOf(frames, 0) >= 10 && CountFramesOf(frames, 1) >= 10;
      },
      60000);
  const std::vector<std::string> frames = Events().Lines("video_frame");
  ASSERT_TRUE(both) << "stripes received: " << CountFramesOf(frames, 0) << " and " << CountFramesOf(frames, 1);

  std::vector<int> types;
  for (const std::string& line : Events().Lines("stream_accepted")) {
    types.push_back(std::atoi(Field(line, "type").c_str()));
  }
  EXPECT_NE(std::find(types.begin(), types.end(), 128), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), 256), types.end());

  const std::pair<int, int> agreed = AgreedSize();
  ASSERT_GT(agreed.second, 0);
  const ProbedVideo upper = qvtest::ProbeH264(VideoPath(0));
  const ProbedVideo lower = qvtest::ProbeH264(VideoPath(1));
  EXPECT_EQ(agreed.first, upper.width);
  EXPECT_EQ(agreed.first, lower.width);
  EXPECT_EQ(agreed.second, upper.height + lower.height) << upper.height << " + " << lower.height;
  EXPECT_GE(upper.frames, 5);
  EXPECT_GE(lower.frames, 5);
  ExpectScreenColour(upper, kRed, kGreen, kBlue, 0);
  ExpectScreenColour(lower, kRed, kGreen, kBlue, 1);

  ASSERT_NO_FATAL_FAILURE(StopAndDrain());
  ExpectEveryStreamClosed();
}

}  // namespace

// The receiver's own output size is asked for: the display is switched to it
// for the session and put back when the session stops.
class PushDesktopReceiverSizeNetnsTest : public PushDesktopPlayNetnsTest {
 protected:
  static constexpr int32_t kReceiverIndex720p = 5;
  void SetUp() override {
    PostOption(MacDesktopConfiguration::kAutoAdjust, QVObj(true));
    PostOption(MacDesktopConfiguration::kReceiverResolution, QVObj(kReceiverIndex720p));
    PushDesktopPlayNetnsTest::SetUp();
  }
  void TearDown() override {
    PushDesktopPlayNetnsTest::TearDown();
    PostOption(MacDesktopConfiguration::kAutoAdjust, QVObj(false));
    PostOption(MacDesktopConfiguration::kReceiverResolution, QVObj(int32_t(11)));
  }
};

TEST_F(PushDesktopReceiverSizeNetnsTest, SuspendHoldsThePicturesResumeRestartsThemStopPutsTheDisplayBack) {
  const qvplatform::XrandrOutput before = qvplatform::QueryXrandrOutput(*xserver_, "DUMMY0");
  ASSERT_EQ(1920, before.width) << "the server starts in its first mode";
  ASSERT_NO_FATAL_FAILURE(Play());
  const qvplatform::XrandrOutput playing = qvplatform::QueryXrandrOutput(*xserver_, "DUMMY0");
  EXPECT_EQ(1280, playing.width);
  EXPECT_EQ(720, playing.height);
  EXPECT_EQ(std::make_pair(1280, 720), AgreedSize());
  ASSERT_TRUE(WaitForPictures(10)) << "pictures received: " << CountLines(Events(), "video_frame");

  player_.SuspendMedia();
  // Nothing is captured while suspended: the receiver's picture is only
  // kept alive by a repeat of the last one now and then. Once the pictures
  // have slowed down to that, a new colour on the screen must not reach the
  // receiver until the resume.
  ASSERT_TRUE(WaitForQuiet(/*quiet_ms=*/1000, /*timeout_ms=*/20000)) << "pictures kept coming while suspended";
  ASSERT_NO_FATAL_FAILURE(PaintScreen(kOtherRed, kOtherGreen, kOtherBlue));
  const size_t at_paint = CountLines(Events(), "video_frame");
  const auto painted_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForPictures(at_paint + 2, 30000)) << "no picture kept the receiver's alive";
  const size_t kept_alive = CountLines(Events(), "video_frame");
  const double suspended_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - painted_at).count();
  // Playing, pictures come many times a second; suspended, at most one a second.
  EXPECT_LE(double(kept_alive - at_paint), suspended_s + 1) << "pictures kept coming while suspended";
  ExpectScreenColour(qvtest::ProbeH264(VideoPath()), kRed, kGreen, kBlue);

  player_.ResumeMedia();
  EXPECT_TRUE(WaitForPictures(kept_alive + 20)) << "no pictures after resume: "
                                                << CountLines(Events(), "video_frame");
  ExpectScreenColour(qvtest::ProbeH264(VideoPath()), kOtherRed, kOtherGreen, kOtherBlue);

  ASSERT_NO_FATAL_FAILURE(StopAndDrain());
  EXPECT_FALSE(player_.IsPlaying());
  ExpectEveryStreamClosed();
  const qvplatform::XrandrOutput after = qvplatform::QueryXrandrOutput(*xserver_, "DUMMY0");
  EXPECT_EQ(before.width, after.width);
  EXPECT_EQ(before.height, after.height);

  const ProbedVideo video = qvtest::ProbeH264(VideoPath());
  EXPECT_EQ(1280, video.width);
  EXPECT_EQ(720, video.height);
  EXPECT_GE(video.frames, 20);
}

struct AudioFrame {
  long length;
  unsigned long timestamp;
};

std::vector<AudioFrame> AudioFrames(const EmulatorEvents& events) {
  std::vector<AudioFrame> frames;
  for (const std::string& line : events.Lines("audio_frame")) {
    frames.push_back({std::atol(Field(line, "length").c_str()), std::stoul(Field(line, "timestamp"))});
  }
  return frames;
}

// Where the tone begins among frames of silence: the first frame of more
// than 16 bytes (about 12 kbit/s; silence takes a few bytes a frame, the
// tone near 64 kbit/s about 85). The frame count when none is.
size_t ToneOnset(const std::vector<long>& lengths) {
  constexpr long kLongestSilence = 16;
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] > kLongestSilence) return i;
  }
  return lengths.size();
}

TEST_F(PushDesktopPlayNetnsTest, TheSystemSoundArrivesAsCeltFramesAfterItsConfiguration) {
  // The tone plays before Play, so that every frame judged below carries
  // it: the capture delivers from Play on, and a tone started after Play
  // would come behind frames of silence (on a slow run, more than a second).
  auto tone = PlayTone(qvtest::kLoopbackSink, 1000, 0.5f, 0.5f, 20.0);
  ASSERT_NO_FATAL_FAILURE(Play());
  // About two seconds of the tone, from its onset: a loaded machine starts
  // the tone's player late all the same.
  constexpr size_t kFramesWanted = 200;
  ASSERT_TRUE(Events().WaitFor("audio_frame", [](const std::vector<std::string>& lines) {
    std::vector<long> lengths;
    for (const std::string& line : lines) lengths.push_back(std::atol(Field(line, "length").c_str()));
    return lines.size() >= ToneOnset(lengths) + kFramesWanted;
  }, 30000)) << "sound frames received: " << CountLines(Events(), "audio_frame");

  // The configuration came first, and in its 8 bytes: rate, sample bits and
  // samples per frame, big-endian.
  const std::vector<std::string> configs = Events().Lines("audio_config");
  ASSERT_EQ(1u, configs.size());
  const int rate = std::atoi(Field(configs[0], "samples_per_second").c_str());
  const int frame_size = std::atoi(Field(configs[0], "frame_size").c_str());
  EXPECT_EQ(48000, rate);
  EXPECT_EQ(512, frame_size);
  EXPECT_EQ(32, std::atoi(Field(configs[0], "bits_per_sample").c_str()));
  const std::string events_text = ReadFile(events_path_);
  EXPECT_LT(events_text.find("\"audio_config\""), events_text.find("\"audio_frame\""));
  ASSERT_GT(rate, 0);
  ASSERT_GT(frame_size, 0);

  const std::vector<AudioFrame> frames = AudioFrames(Events());
  std::vector<long> lengths;
  for (size_t i = 0; i < frames.size(); ++i) {
    lengths.push_back(frames[i].length);
    EXPECT_GT(frames[i].length, 0) << "frame " << i;
    if (i > 0) {
      EXPECT_GT(frames[i].timestamp, frames[i - 1].timestamp) << "frame " << i;
    }
  }
  // Time stamps in milliseconds keep the frames' true spacing.
  const double seconds = double(frames.size()) * frame_size / rate;
  const double span_ms = double(frames.back().timestamp - frames.front().timestamp);
  EXPECT_NEAR(seconds * 1000.0, span_ms, seconds * 1000.0 * 0.25);
  // A 1 kHz tone at a variable rate near 64 kbit/s, from its onset on.
  const size_t onset = ToneOnset(lengths);
  ASSERT_LE(onset + kFramesWanted, lengths.size());
  long bytes = 0;
  for (size_t i = onset; i < onset + kFramesWanted; ++i) bytes += lengths[i];
  const double tone_seconds = double(kFramesWanted) * frame_size / rate;
  const double bit_rate = double(bytes) * 8 / tone_seconds;
  EXPECT_GT(bit_rate, 32000);
  EXPECT_LT(bit_rate, 96000);

  ASSERT_NO_FATAL_FAILURE(StopAndDrain());
  ExpectEveryStreamClosed();
}

// How many packets of `kind` ("a" or "v") ffprobe finds in a transport stream.
int CountPackets(const std::string& path, const char* kind) {
  const std::string text = qvtest::CommandOutput(std::string("ffprobe -v error -select_streams ") + kind +
                                                 " -count_packets -show_entries stream=nb_read_packets -of default=noprint_wrappers=1:nokey=1 '" +
                                                 path + "' 2>/dev/null");
  return std::atoi(text.c_str());
}

// The first `packets` sound packets of a transport stream, decoded by ffmpeg
// to one channel of 48 kHz samples.
std::vector<float> DecodedSound(const std::string& path, int packets) {
  if (packets <= 0) return {};
  const std::string raw = qvtest::CommandOutput("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -frames:a " +
                                                std::to_string(packets) + " -f f32le -ac 1 - 2>/dev/null");
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  return samples;
}

// The second but last of the sound, where the tone is judged.
std::vector<float> LastSecondButOne(const std::vector<float>& samples) {
  if (samples.size() < 48000u * 2) return {};
  return std::vector<float>(samples.end() - 48000 * 3 / 2, samples.end() - 48000 / 2);
}

bool Loud(const std::vector<float>& samples) {
  if (samples.empty()) return false;
  double energy = 0;
  for (float sample : samples) energy += double(sample) * sample;
  return std::sqrt(energy / double(samples.size())) > 0.1;
}

// The receiver requires a transport stream (requirement 0x2) and says
// nothing about the sound. The stream labels its sound AAC, and that is what
// it carries: ffmpeg decodes it without an error and hears the tone played
// into the loopback device. The pictures in it decode without an error too.
TEST_F(PushDesktopPlayNetnsTest, TheTransportStreamCarriesTheAacSoundItAnnounces) {
  emulator_answer_ = {"--answer-requirements", "0x2"};
  ASSERT_NO_FATAL_FAILURE(Play());
  auto tone = PlayTone(qvtest::kLoopbackSink, 1000, 0.5f, 0.5f, 130.0);  // outlasts the wait below
  // The stream arrives on the first video stream; wait for three seconds of
  // sound and a dozen pictures in it (a loaded machine under the thread
  // sanitizer encodes pictures far more slowly than sound), and for the tone
  // near its end: a fresh loopback sink renders ahead, and a loaded machine
  // starts the player late, so the tone may come seconds after the capture.
  constexpr int kSoundPackets = 3 * 48000 / 1024;
  constexpr int kPictures = 12;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int sound_packets = 0;
  int pictures = 0;
  bool tone_heard = false;
  while (std::chrono::steady_clock::now() < end) {
    sound_packets = CountPackets(VideoPath(), "a");
    pictures = CountPackets(VideoPath(), "v");
    tone_heard = sound_packets >= kSoundPackets &&
                 Loud(LastSecondButOne(DecodedSound(VideoPath(), sound_packets - 5)));
    if (tone_heard && pictures >= kPictures) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ASSERT_GE(sound_packets, kSoundPackets);
  ASSERT_GE(pictures, kPictures);
  ASSERT_TRUE(tone_heard) << "no tone near the end of the sound within two minutes";
  ASSERT_NO_FATAL_FAILURE(StopAndDrain());

  // The receiver was told that the sound is in the muxed stream.
  const std::vector<std::string> configs = Events().Lines("audio_config");
  ASSERT_EQ(1u, configs.size());
  EXPECT_EQ(0, std::atoi(Field(configs[0], "samples_per_second").c_str()));
  EXPECT_EQ(1, std::atoi(Field(configs[0], "bits_per_sample").c_str()));
  EXPECT_EQ(1, std::atoi(Field(configs[0], "frame_size").c_str()));

  const std::string stream = VideoPath();
  EXPECT_EQ("aac\n", qvtest::CommandOutput("ffprobe -v error -select_streams a -show_entries stream=codec_name "
                                            "-of default=noprint_wrappers=1:nokey=1 '" + stream + "' 2>/dev/null | head -1"));
  // The last packets may have been cut off by the stop: they are left out.
  const int audio = CountPackets(stream, "a");
  const int video = CountPackets(stream, "v");
  ASSERT_GT(video, 10);
  EXPECT_EQ("", qvtest::CommandOutput("ffmpeg -nostdin -v error -i '" + stream + "' -map 0:a -frames:a " +
                                      std::to_string(audio - 5) + " -f null - 2>&1"));
  // Pictures keep the stream's own 90 kHz time stamps on the way to the null
  // output: re-timed to the nominal rate the encoder writes, pictures that a
  // loaded machine sent close together would collide there, not in the stream.
  EXPECT_EQ("", qvtest::CommandOutput("ffmpeg -nostdin -v error -i '" + stream + "' -map 0:v -frames:v " +
                                      std::to_string(video - 5) +
                                      " -fps_mode passthrough -enc_time_base -1 -f null - 2>&1"));

  const std::vector<float> samples = DecodedSound(stream, audio - 5);
  ASSERT_GT(samples.size(), 48000u * 2);
  // The last second but one, which held the tone before the stop. Its
  // frequency is judged by the typical spacing of its rising zero
  // crossings, so that a capture overrun on a loaded machine (a few lost
  // periods) does not pass for a wrong pitch.
  const std::vector<float> heard = LastSecondButOne(samples);
  ASSERT_GT(soundanalysis::RisingZeroCrossings(heard).size(), 500u) << "rising zero crossings in one second of sound";
  EXPECT_NEAR(1000.0, soundanalysis::TypicalFrequency(heard, 48000.0), 20.0) << "frequency of the tone";
}

// Where each picture of a transport stream starts in it, and its size, in
// order, as ffmpeg decodes them.
struct DecodedPicture {
  long long position;
  int width, height;
};

std::vector<DecodedPicture> DecodedPictures(const std::string& path) {
  std::istringstream lines(qvtest::CommandOutput("ffprobe -v quiet -select_streams v:0 -show_entries "
                                                 "frame=pkt_pos,width,height -of csv=p=0 '" + path + "'"));
  std::vector<DecodedPicture> pictures;
  for (std::string line; std::getline(lines, line);) {
    DecodedPicture picture{};
    if (std::sscanf(line.c_str(), "%lld,%d,%d", &picture.position, &picture.width, &picture.height) == 3) {
      pictures.push_back(picture);
    }
  }
  return pictures;
}

// The bytes of the first video stream's frames that the emulator had
// received when it sent the pace word `word`; -1 when it sent none.
long long BytesBeforePaceWord(const std::string& events_path, const std::string& word) {
  std::ifstream in(events_path);
  long long bytes = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"event\": \"video_frame\"") != std::string::npos && Field(line, "substream") == "0") {
      bytes += std::atoll(Field(line, "length").c_str());
    } else if (line.find("\"event\": \"pace_word_sent\"") != std::string::npos && Field(line, "word") == word) {
      return bytes;
    }
  }
  return -1;
}

// The receiver requires the transport stream with AAC sound (0x2002) and,
// after twenty pictures, asks for pictures half the size. Every picture,
// with the sound muxed before it, reaches the receiver as one frame after
// its own pace word, so the smaller size shows at once: the first or the
// second picture sent after the word is read has it. (With the heading
// option agreed the sender reads every word two pictures after it was sent:
// its first two pictures need none.) ffmpeg decodes the stream with its
// time stamps in order.
TEST_F(PushDesktopPlayNetnsTest, TheTransportStreamSendsOneFrameAPictureAfterItsPaceWord) {
  constexpr int kFullSizeWords = 20;
  const std::string kHalfSize = "0x66180013";
  std::string words;
  for (int i = 0; i < kFullSizeWords; ++i) words += "0x66180000,";
  emulator_answer_ = {"--answer-requirements", "0x2002", "--pace-words", words + kHalfSize + ",0x66180000"};
  ASSERT_NO_FATAL_FAILURE(Play());
  auto tone = PlayTone(qvtest::kLoopbackSink, 1000, 0.5f, 0.5f, 60.0);
  ASSERT_TRUE(WaitForPictures(kFullSizeWords + 20)) << "frames received: " << CountLines(Events(), "video_frame");
  ASSERT_NO_FATAL_FAILURE(StopAndDrain());

  const std::vector<std::string> early = Events().Lines("frame_before_pace_word");
  EXPECT_TRUE(early.empty()) << early.size() << " frames came before their pace word, the first: " << early.front();

  const std::pair<int, int> agreed = AgreedSize();
  ASSERT_GT(agreed.first, 0);
  const long long asked_at = BytesBeforePaceWord(events_path_, kHalfSize);
  ASSERT_GT(asked_at, 0) << "the emulator never asked for the smaller size";
  const std::vector<DecodedPicture> pictures = DecodedPictures(VideoPath());
  size_t first_after = 0;
  while (first_after < pictures.size() && pictures[first_after].position < asked_at) ++first_after;
  size_t first_smaller = first_after;
  while (first_smaller < pictures.size() && pictures[first_smaller].width == agreed.first) ++first_smaller;
  ASSERT_LT(first_smaller, pictures.size()) << "no smaller picture among " << pictures.size();
  EXPECT_EQ(pictures[first_smaller].width, (agreed.first / 2) & ~1);
  EXPECT_EQ(pictures[first_smaller].height, (agreed.second / 2) & ~1);
  const std::vector<std::string> answers = Events().Lines("auth_answer");
  ASSERT_FALSE(answers.empty());
  const size_t read_after = (std::atoi(Field(answers.back(), "options").c_str()) & 0x100) ? 2 : 0;
  EXPECT_LE(first_smaller - first_after, read_after + 1) << "pictures sent after the word before the smaller size";

  const std::string stream = VideoPath();
  EXPECT_EQ("h264\naac\n", qvtest::CommandOutput("ffprobe -v quiet -show_entries stream=codec_name -of "
                                                  "default=noprint_wrappers=1:nokey=1 '" + stream + "' | sort -r -u"));
  // Each medium's decoding time stamps rise, as ffprobe reads them and as
  // ffmpeg takes them when it decodes every picture at its stamp.
  std::istringstream packets(qvtest::CommandOutput("ffprobe -v quiet -show_entries packet=stream_index,dts "
                                                   "-of csv=p=0 '" + stream + "'"));
  std::map<int, long long> last_dts;
  int out_of_order = 0;
  for (std::string line; std::getline(packets, line);) {
    int index = 0;
    long long dts = 0;
    if (std::sscanf(line.c_str(), "%d,%lld", &index, &dts) != 2) continue;
    if (last_dts.count(index) && dts <= last_dts[index]) ++out_of_order;
    last_dts[index] = dts;
  }
  EXPECT_EQ(2u, last_dts.size());
  EXPECT_EQ(0, out_of_order);
  EXPECT_EQ("", qvtest::CommandOutput("ffmpeg -nostdin -v warning -i '" + stream +
                                      "' -fps_mode passthrough -enc_time_base -1 -f null - 2>&1 | grep -i 'monoton'"));
}

namespace {

// A packet of a transport stream as ffprobe reads it, in the order of the
// stream's bytes (ffprobe gives a picture only once the next one begins).
struct TsPacket {
  int stream;      // 0 the sound, 1 the pictures
  long long dts;   // 90 kHz ticks
  long long pos;   // where it starts in the stream
};

std::vector<TsPacket> TsPackets(const std::string& path) {
  std::istringstream lines(qvtest::CommandOutput("ffprobe -v quiet -show_entries packet=stream_index,dts,pos "
                                                 "-of csv=p=0 '" + path + "'"));
  std::vector<TsPacket> packets;
  for (std::string line; std::getline(lines, line);) {
    TsPacket packet{};
    if (std::sscanf(line.c_str(), "%d,%lld,%lld", &packet.stream, &packet.dts, &packet.pos) == 3) {
      packets.push_back(packet);
    }
  }
  std::stable_sort(packets.begin(), packets.end(), [](const TsPacket& a, const TsPacket& b) { return a.pos < b.pos; });
  return packets;
}

// The frames of the first video stream as the receiver got them: where each
// ends in the stream, and the sender's millisecond clock when it was sent.
struct SentFrame {
  long long end;
  long long sentMs;
};

// A number of one JSON line, found without a regular expression: a
// minute's play has thousands of frames.
long long NumberField(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\": ";
  const size_t at = line.find(tag);
  return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + tag.size());
}

std::vector<SentFrame> SentFrames(const EmulatorEvents& events) {
  std::vector<SentFrame> frames;
  long long end = 0;
  for (const std::string& line : events.Lines("video_frame")) {
    if (NumberField(line, "substream") != 0) continue;
    end += NumberField(line, "length");
    frames.push_back({end, NumberField(line, "timestamp")});
  }
  return frames;
}

// The frame that holds the byte at `pos`; frames.size() for none.
size_t FrameHolding(const std::vector<SentFrame>& frames, long long pos) {
  const auto holding = std::upper_bound(frames.begin(), frames.end(), pos,
                                        [](long long at, const SentFrame& frame) { return at < frame.end; });
  return static_cast<size_t>(holding - frames.begin());
}

constexpr long long kTicksPerMs = 90;
constexpr long long kSoundFrameTicks = 1024 * 90000 / 48000;
// Room for a frame held up between being muxed and being sent on a loaded
// machine (a third of a second seen with the whole suite running under
// AddressSanitizer); still far below the drift of stamps that leave the
// sound's clock, seconds in a minute.
constexpr long long kSendSlackMs = 1000;

// Every picture of a play's transport stream is stamped where the sound was
// when the picture was muxed: its stamp minus that of the last sound muxed
// before it (the last sound packet before it in the stream) is the time
// between the two. That time lies between 0 and the time from the frame
// before the one carrying that sound (the sound was muxed after that frame
// had been muxed) to the picture's own frame, on the sender's clock in the
// frame headers, give or take the time that frame waited to be sent.
void ExpectPicturesBesideTheirSound(const std::vector<TsPacket>& packets, const std::vector<SentFrame>& frames) {
  long long lastSound = -1;
  size_t lastSoundFrame = 0;
  size_t judged = 0;
  for (const TsPacket& packet : packets) {
    const size_t frame = FrameHolding(frames, packet.pos);
    if (frame >= frames.size()) break;  // cut off by the stop
    if (packet.stream == 0) {
      lastSound = packet.dts;
      lastSoundFrame = frame;
      continue;
    }
    if (lastSound < 0 || lastSoundFrame == 0) continue;
    const long long sinceSound = packet.dts - lastSound;
    const long long mostMs = frames[frame].sentMs - frames[lastSoundFrame - 1].sentMs + kSendSlackMs;
    ASSERT_GE(sinceSound, -kSoundFrameTicks) << "picture in frame " << frame;
    ASSERT_LE(sinceSound, mostMs * kTicksPerMs)
        << "picture in frame " << frame << " is " << sinceSound / kTicksPerMs << " ms after the last sound, sent "
        << mostMs - kSendSlackMs << " ms after the frame before that sound's";
    ++judged;
  }
  EXPECT_GT(judged, 100u);
}

struct StreamRates {
  double bySound;     // pictures per second of the sound's stamps
  double byPictures;  // pictures per second of their own stamps
};

// The rate of the pictures muxed between the first sound and the last
// (the stream's byte order), by the sound's clock (its stamps count its
// samples) and by the pictures' own stamps.
StreamRates RatesOf(const std::vector<TsPacket>& packets) {
  size_t first = packets.size(), last = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].stream != 0) continue;
    first = std::min(first, i);
    last = i;
  }
  long long firstPicture = -1, lastPicture = -1, pictures = 0;
  for (size_t i = first; i < last; ++i) {
    if (packets[i].stream != 1) continue;
    if (firstPicture < 0) firstPicture = packets[i].dts;
    lastPicture = packets[i].dts;
    ++pictures;
  }
  if (first >= last || lastPicture <= firstPicture) return {0, 0};
  return {double(pictures) * 90000 / double(packets[last].dts - packets[first].dts),
          double(pictures - 1) * 90000 / double(lastPicture - firstPicture)};
}

// Rising stamps per medium.
int OutOfOrder(const std::vector<TsPacket>& packets) {
  std::map<int, long long> last;
  int count = 0;
  for (const TsPacket& packet : packets) {
    if (last.count(packet.stream) && packet.dts <= last[packet.stream]) ++count;
    last[packet.stream] = packet.dts;
  }
  return count;
}

}  // namespace

// A transport stream play of a minute, with the picture rate the play is
// given: the desktop's 35 a second (paced) or none (unpaced: pictures as
// fast as the receiver's pace words come, as the application plays). The
// screen is small, so that an unpaced play brings many more pictures than
// 35 a second even on a loaded machine.
class TransportStreamPlayNetnsTest : public PushDesktopPlayNetnsTest {
 protected:
  TransportStreamPlayNetnsTest() { screen_modes_.insert(screen_modes_.begin(), {640, 360}); }
  void TearDown() override {
    PushDesktopPlayNetnsTest::TearDown();
    // The key sets the feature's rate too (0 keeps its 35), so 999, the
    // reader's own default, would make it 999: 35 is what both defaults
    // give the desktop.
    PostOption(GenericVRConfig::kVideoFPS, QVObj(int32_t{QVFeatureBulletinBoard::kDefaultFPS}));
  }

  // Plays with `rate` ("QV_Feature_Video_FPS") until the stream holds a
  // minute of sound, stops, and reads the stream.
  void PlayAMinute(int rate) {
    PostOption(GenericVRConfig::kVideoFPS, QVObj(int32_t{rate}));
    emulator_answer_ = {"--answer-requirements", "0x2002"};
    ASSERT_NO_FATAL_FAILURE(Play());
    auto tone = PlayTone(qvtest::kLoopbackSink, 1000, 0.5f, 0.5f, 240.0);
    constexpr int kMinuteOfSound = 60 * 48000 / 1024;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(200);
    int sound = 0;
    while (std::chrono::steady_clock::now() < end) {
      sound = CountPackets(VideoPath(), "a");
      if (sound >= kMinuteOfSound) break;
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    ASSERT_NO_FATAL_FAILURE(StopAndDrain());
    ASSERT_GE(sound, kMinuteOfSound) << "sound packets in the stream";
    packets_ = TsPackets(VideoPath());
    frames_ = SentFrames(Events());
    ASSERT_FALSE(frames_.empty());
  }

  std::vector<TsPacket> packets_;
  std::vector<SentFrame> frames_;
};

// Paced, the reader takes picture k at k / 35 seconds: the stream states 35
// a second as fixed, and by the sound's clock it brings 35 a second at most
// (fewer when the machine cannot keep up), while every picture is stamped
// beside the sound muxed before it. A wait of whole milliseconds brought
// 35.71 a second, and pictures stamped on slots of 35 a second ran ahead of
// the sound by 1.2 s in a minute.
TEST_F(TransportStreamPlayNetnsTest, PacedThePicturesKeepTheStatedRateBesideTheSound) {
  ASSERT_NO_FATAL_FAILURE(PlayAMinute(QVFeatureBulletinBoard::kDefaultFPS));
  const std::vector<std::string> fixed = qvtest::TracedHeaderField(VideoPath(), "fixed_frame_rate_flag");
  ASSERT_FALSE(fixed.empty());
  EXPECT_EQ(fixed, std::vector<std::string>(fixed.size(), "1"));
  EXPECT_EQ(qvtest::TracedHeaderField(VideoPath(), "time_scale"),
            std::vector<std::string>(fixed.size(), std::to_string(2 * QVFeatureBulletinBoard::kDefaultFPS)));

  EXPECT_EQ(OutOfOrder(packets_), 0);
  ExpectPicturesBesideTheirSound(packets_, frames_);
  const StreamRates rates = RatesOf(packets_);
  RecordProperty("pictures_per_second_by_sound", std::to_string(rates.bySound));
  EXPECT_LE(rates.bySound, QVFeatureBulletinBoard::kDefaultFPS * 1.01);
  EXPECT_NEAR(rates.byPictures, rates.bySound, rates.bySound * 0.02);
}

// Unpaced (what the application plays), pictures come as fast as the pace
// words allow, many more than the nominal 35 a second: the stream states no
// fixed rate, the pictures' own stamps tell the rate the sound's clock
// tells, and every picture is stamped beside the sound muxed before it.
// Stamped on slots of 35 a second, the pictures ran ahead of the sound
// without bound: tens of seconds in a minute.
TEST_F(TransportStreamPlayNetnsTest, UnpacedThePicturesKeepToTheSoundsClock) {
  ASSERT_NO_FATAL_FAILURE(PlayAMinute(0));
  const std::vector<std::string> fixed = qvtest::TracedHeaderField(VideoPath(), "fixed_frame_rate_flag");
  ASSERT_FALSE(fixed.empty());
  EXPECT_EQ(fixed, std::vector<std::string>(fixed.size(), "0"));

  EXPECT_EQ(OutOfOrder(packets_), 0);
  ExpectPicturesBesideTheirSound(packets_, frames_);
  const StreamRates rates = RatesOf(packets_);
  RecordProperty("pictures_per_second_by_sound", std::to_string(rates.bySound));
  EXPECT_GT(rates.bySound, 0);
  EXPECT_NEAR(rates.byPictures, rates.bySound, rates.bySound * 0.02);
}
