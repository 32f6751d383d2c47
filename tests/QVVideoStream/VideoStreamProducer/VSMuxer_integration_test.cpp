// A transport stream recorded from real H.264 pictures and AAC sound, read
// by ffmpeg and ffprobe: it plays without a complaint, both media are there
// with rising time stamps, key frames are flagged and the tone survives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/AdtsHeader.h"
#include "QVVideoStream/VideoStreamProducer/VSAudioEncoderAAC.h"
#include "QVVideoStream/VideoStreamProducer/VSMuxTransmitterffmpeg.h"
#include "QVVideoStream/VideoStreamProducer/VSMuxTimeline.h"
#include "QVVideoStream/VideoStreamProducer/VSMuxerffmpeg.h"
#include "tests/QVVideoStream/VideoStreamProducer/EncoderHarness.h"
#include "tests/QVVideoStream/VideoStreamProducer/SoundAnalysis.h"
#include "tests/QVVideoStream/VideoStreamProducer/StereoPackets.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/H264Probe.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kRate = 48000;
// The sound the board names: 48 kHz, two channels of 32-bit samples, 512 a packet.
constexpr std::array<int, VSBulletinBoard::kAudioConfigFields> kSound = {kRate, 32, 2, 8, 512, 0};
constexpr int kPictures = 60;  // two seconds at 30 pictures a second
constexpr double kTone = 1000.0;
constexpr int kEncoderRate = 30;  // pictures a second in the encoder's stream
// ffmpeg's options that decode every picture at its own stamp: by default
// it re-times the pictures onto a rate it guesses from the stamps, where
// two pictures stamped close together collide.
constexpr const char* kKeepStamps = " -fps_mode passthrough -enc_time_base -1";

// Output and error output together: the checks want nothing printed.
std::string RunCommand(const std::string& command) {
  int status = 0;
  std::string output = qvtest::CommandOutput(command + " 2>&1", &status);
  return status == -1 ? "cannot run " + command : output;
}

std::vector<uint8_t> CommandBytes(const std::string& command) {
  std::vector<uint8_t> bytes;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    uint8_t chunk[8192];
    size_t size;
    while ((size = fread(chunk, 1, sizeof(chunk), pipe)) > 0) bytes.insert(bytes.end(), chunk, chunk + size);
    pclose(pipe);
  }
  return bytes;
}

// BGRA picture `index` of a moving scene.
std::vector<uint8_t> ScenePicture(int index) {
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* pixel = &picture[(static_cast<size_t>(y) * kWidth + x) * 4];
      pixel[0] = static_cast<uint8_t>(128 + 100 * std::sin((x + 4 * index) / 23.0));
      pixel[1] = static_cast<uint8_t>(128 + 100 * std::cos(y / 17.0 + index / 5.0));
      pixel[2] = static_cast<uint8_t>((x + y + 4 * index) & 0xFF);
      pixel[3] = 0xFF;
    }
  }
  return picture;
}

// Keeps the live muxer's blocks, the transport stream a receiver would get,
// and counts them: one a frame, a picture with the sound before it.
class LiveCollector : public sigslot::has_slots<> {
 public:
  void OnBlock(int, void* payload) {
    const auto* block = static_cast<const tEncodedStripe*>(payload);
    std::lock_guard<std::mutex> lock(m_Mutex);
    bytes.insert(bytes.end(), block->data, block->data + block->size);
    ++m_Frames;
    m_Changed.notify_all();
  }
  bool WaitForFrames(int count) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_Frames >= count; });
  }
  std::mutex m_Mutex;  // blocks come from the sound and the encoder threads
  std::condition_variable m_Changed;
  int m_Frames = 0;
  std::vector<uint8_t> bytes;
};

struct ProbedPacket {
  int stream;
  long long pts, dts;
  std::string flags;
};

struct Probe {
  std::map<int, std::string> codecs;  // by stream index
  std::vector<ProbedPacket> packets;
};

// ffprobe's compact form: "stream|index=0|codec_name=aac",
// "packet|stream_index=0|pts=...|dts=...|flags=K__".
Probe ProbeFile(const fs::path& file) {
  Probe probe;
  std::istringstream lines(RunCommand("ffprobe -v error -show_entries stream=index,codec_name:"
                                      "packet=stream_index,pts,dts,flags -of compact '" + file.string() + "'"));
  std::string line;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '|')) {
      const size_t equals = part.find('=');
      if (equals != std::string::npos) fields[part.substr(0, equals)] = part.substr(equals + 1);
    }
    if (line.rfind("stream|", 0) == 0) probe.codecs[std::stoi(fields["index"])] = fields["codec_name"];
    if (line.rfind("packet|", 0) == 0 && fields["dts"] != "N/A")
      probe.packets.push_back({std::stoi(fields["stream_index"]), std::stoll(fields["pts"]), std::stoll(fields["dts"]),
                               fields["flags"]});
  }
  return probe;
}

class VSMuxerRecorded : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vsmuxer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_Folder = pattern;
    m_Previous = fs::current_path();
    fs::current_path(m_Folder);  // the file transmitter writes into the working folder
  }
  void TearDown() override {
    fs::current_path(m_Previous);
    if (!m_Folder.empty()) fs::remove_all(m_Folder);
  }

  // Starts `harness`'s encoder on pictures of kWidth x kHeight at
  // `picturesPerSec`, the board naming `sound` (all zero: none).
  static void StartEncoder(EncoderHarness* harness, int picturesPerSec,
                           const std::array<int, VSBulletinBoard::kAudioConfigFields>& sound = {}) {
    harness->board().m_Width = kWidth;
    harness->board().m_Height = kHeight;
    harness->board().m_PictureRate = VSPictureRate::Paced(picturesPerSec);
    std::copy(sound.begin(), sound.end(), harness->board().m_AudioConfig);
    ASSERT_TRUE(harness->Init(""));
    harness->Start();
    harness->Open(kWidth, kHeight);
  }

  // Encodes a moving scene at `captureRate` into the file `name`, a
  // picture for each arrival; the muxer's clock is driven, picture k
  // arriving `arrivalsUs[k]` microseconds after the first.
  void RecordArrivals(const std::string& name, int captureRate, const std::vector<int64_t>& arrivalsUs) {
    EncoderHarness harness(1);
    ASSERT_NO_FATAL_FAILURE(StartEncoder(&harness, captureRate));
    auto muxer = std::make_unique<VSMuxerffmpeg>(name);
    ASSERT_TRUE(muxer->Init(true, false));
    std::atomic<size_t> stamped{0};
    // Without sound the muxer reads its clock once per picture, in order.
    muxer->SetHostClock([&] {
      const size_t k = std::min(stamped++, arrivalsUs.size() - 1);
      return (5000000 + arrivalsUs[k]) * 1000;
    });
    harness.encoder()->SignalDataReady.connect(muxer.get(), &VSMuxerffmpeg::OnDataReady);
    for (size_t i = 0; i < arrivalsUs.size(); ++i) {
      const std::vector<uint8_t> picture = ScenePicture(static_cast<int>(i));
      ASSERT_TRUE(harness.Feed(picture.data()));
    }
    ASSERT_TRUE(harness.WaitForOutputs(static_cast<int>(arrivalsUs.size())));
    harness.Stop();
  }

  fs::path m_Folder;
  fs::path m_Previous;
};

// Pictures and sound are fed at their real pace, on the threads the
// producer uses: the encoder's for pictures, this one for sound. A live
// muxer beside the file transmitter gets the same media.
TEST_F(VSMuxerRecorded, PictureAndTonePlayAndProbe) {
  EncoderHarness harness(1);
  // The rate the pictures are fed at, which is also the rate the encoder
  // writes into its stream.
  ASSERT_NO_FATAL_FAILURE(StartEncoder(&harness, 30, kSound));

  auto* aac = new VSAudioEncoderAAC;
  std::copy(kSound.begin(), kSound.end(), aac->m_AudioConfig);
  ASSERT_TRUE(aac->Init());
  auto transmitter = std::make_unique<VSMuxTransmitterffmpeg>();
  ASSERT_TRUE(transmitter->Init());
  auto live = std::make_unique<VSMuxerffmpeg>();
  ASSERT_TRUE(live->Init(true, true));
  LiveCollector collector;
  live->SignalDataReady.connect(&collector, &LiveCollector::OnBlock);
  harness.encoder()->SignalDataReady.connect(transmitter.get(), &VSMuxTransmitterffmpeg::OnDataReady);
  harness.encoder()->SignalDataReady.connect(live.get(), &VSMuxerffmpeg::OnDataReady);
  aac->SignalDataReady.connect(transmitter.get(), &VSMuxTransmitterffmpeg::OnDataReady);
  aac->SignalDataReady.connect(live.get(), &VSMuxerffmpeg::OnDataReady);

  StereoPackets tone(kTone, 0.5f, 0.5f, kRate, 1000);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPictures; ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / 30));
    while (tone.position() + 480 <= static_cast<uint64_t>(i + 1) * kRate / 30) aac->OnDataReady(1, tone.Next(480));
    const std::vector<uint8_t> picture = ScenePicture(i);
    ASSERT_TRUE(harness.Feed(picture.data()));
  }
  ASSERT_TRUE(harness.WaitForOutputs(kPictures));
  harness.Stop();
  aac->Stop(true);
  transmitter.reset();  // writes the end of the file
  live.reset();

  const fs::path recorded = m_Folder / "VideoOutput.ts";
  ASSERT_TRUE(fs::exists(recorded));
  EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i VideoOutput.ts" + std::string(kKeepStamps) + " -f null -"), "");

  const Probe probe = ProbeFile(recorded);
  ASSERT_EQ(probe.codecs.size(), 2u);
  EXPECT_EQ(probe.codecs.at(0), "aac");
  EXPECT_EQ(probe.codecs.at(1), "h264");
  std::map<int, std::vector<ProbedPacket>> byStream;
  for (const ProbedPacket& packet : probe.packets) byStream[packet.stream].push_back(packet);
  EXPECT_EQ(byStream[1].size(), static_cast<size_t>(kPictures));
  EXPECT_GE(byStream[0].size(), 80u) << "about 93 AAC frames in two seconds";
  for (auto& [stream, packets] : byStream) {
    for (size_t k = 1; k < packets.size(); ++k) EXPECT_GT(packets[k].dts, packets[k - 1].dts) << stream << ":" << k;
    for (const ProbedPacket& packet : packets) EXPECT_EQ(packet.pts, packet.dts);
  }
  ASSERT_FALSE(byStream[1].empty());
  EXPECT_EQ(byStream[1].front().flags.substr(0, 1), "K") << "the first picture is a key frame";
  int keyPictures = 0;
  for (const ProbedPacket& packet : byStream[1]) keyPictures += packet.flags[0] == 'K';
  EXPECT_LT(keyPictures, kPictures) << "only key frames are flagged";
  for (const ProbedPacket& packet : byStream[0]) EXPECT_EQ(packet.flags.substr(0, 1), "K");
  // The two media end together (90 kHz ticks). Pictures are stamped when the
  // encoder hands them over and sound by its sample count, so on a loaded
  // machine the pictures may trail the sound by the encoder's backlog: allow a
  // second, which still tells a time base off by a factor or an origin lost.
  EXPECT_NEAR(byStream[0].back().dts, byStream[1].back().dts, 90000);

  // The tone.
  const std::vector<uint8_t> raw =
      CommandBytes("ffmpeg -nostdin -v error -i VideoOutput.ts -map 0:a -f f32le - 2>/dev/null");
  std::vector<float> samples(raw.size() / 8);  // the left channel
  for (size_t i = 0; i < samples.size(); ++i) std::memcpy(&samples[i], &raw[8 * i], 4);
  ASSERT_GT(samples.size(), static_cast<size_t>(kRate * 3 / 2));
  const std::vector<float> middle(samples.begin() + kRate / 2, samples.begin() + kRate * 3 / 2);
  EXPECT_NEAR(soundanalysis::Frequency(middle, kRate), kTone, 2.0);
  EXPECT_NEAR(soundanalysis::Rms(middle), 0.5 / std::sqrt(2.0), 0.03);

  // What the live muxer handed over is the same kind of stream.
  {
    std::ofstream out(m_Folder / "live.ts", std::ios::binary);
    out.write(reinterpret_cast<const char*>(collector.bytes.data()), static_cast<std::streamsize>(collector.bytes.size()));
  }
  EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i live.ts" + std::string(kKeepStamps) + " -f null -"), "");
  // Sound rides with the picture after it, so what came after the last
  // picture is not in the live stream.
  const Probe liveProbe = ProbeFile(m_Folder / "live.ts");
  std::map<int, size_t> livePackets;
  for (const ProbedPacket& packet : liveProbe.packets) ++livePackets[packet.stream];
  EXPECT_EQ(livePackets[1], byStream[1].size());
  EXPECT_LE(livePackets[0], byStream[0].size());
  EXPECT_GE(livePackets[0] + 3, byStream[0].size());
}

// Without sound each picture is stamped with the time it came on the
// muxer's driven clock, kMinPictureStep after the one before it at least,
// however the pictures come: in pairs and runs at one instant, behind the
// stated rate and then ahead of it, with a wandering delay. ffprobe reads
// those stamps back, ffmpeg decodes every picture at its stamp without a
// complaint, and the H.264 stream states the play's rate as fixed.
TEST_F(VSMuxerRecorded, WithoutSoundEachPictureIsStampedWhenItCame) {
  struct Case {
    const char* name;
    std::vector<int64_t> arrivalsUs;
  };
  std::vector<Case> cases;
  {
    std::vector<int64_t> bursts;
    for (int64_t ms : {0, 0, 66, 66, 133, 133, 200, 233, 234, 266, 300, 300, 300, 300, 300, 500, 533, 566, 600,
                       601, 633, 666, 700, 700})
      bursts.push_back(ms * 1000);
    cases.push_back({"in pairs and runs at one instant", bursts});
  }
  {
    std::vector<int64_t> behind;
    int64_t at = 0;
    for (int k = 0; k < 40; ++k) behind.push_back(at += 40000 + (k * 7919 % 31 - 15) * 1000);
    for (int k = 0; k < 20; ++k) behind.push_back(at += 20000);
    cases.push_back({"behind the rate, then ahead of it", behind});
  }
  {
    uint32_t noise = 23;
    std::vector<int64_t> wandering;
    for (int k = 0; k < 60; ++k) {
      noise = noise * 1103515245u + 12345u;
      const int64_t arrival = 1000000LL * k / kEncoderRate + static_cast<int64_t>((noise >> 8) % 40001);
      wandering.push_back(wandering.empty() ? arrival : std::max(wandering.back(), arrival));
    }
    cases.push_back({"a wandering delay", wandering});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(RecordArrivals("pictures.ts", kEncoderRate, c.arrivalsUs));
    const Probe probe = ProbeFile(m_Folder / "pictures.ts");
    ASSERT_EQ(probe.packets.size(), c.arrivalsUs.size());
    long long expected = 0;
    for (size_t k = 0; k < probe.packets.size(); ++k) {
      const long long clock = (c.arrivalsUs[k] - c.arrivalsUs[0]) * 9 / 100;  // 90 kHz ticks from the first
      expected = k == 0 ? 0 : std::max(clock, expected + VSMuxTimeline::kMinPictureStep);
      EXPECT_EQ(probe.packets[k].dts - probe.packets[0].dts, expected) << "picture " << k;
      EXPECT_EQ(probe.packets[k].pts, probe.packets[k].dts) << "picture " << k;
    }
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v warning -i pictures.ts" + std::string(kKeepStamps) + " -f null -"), "");
    const std::string timeScale = std::to_string(2 * kEncoderRate);
    for (const std::string& value : qvtest::TracedHeaderField((m_Folder / "pictures.ts").string(), "time_scale"))
      EXPECT_EQ(value, timeScale);
    for (const std::string& value :
         qvtest::TracedHeaderField((m_Folder / "pictures.ts").string(), "fixed_frame_rate_flag"))
      EXPECT_EQ(value, "1");
  }
}

// Twenty seconds on the muxer's driven clock: AAC frames at real time and
// real pictures at the 35.71 a second of a 28 ms wait, while the stream
// states 35. ffprobe reads the stamps back from what the live muxer handed
// over: each picture is within one sound frame of where the sound's time
// line (its stamps against the times its samples came) was when the picture
// came, and each medium's stamps rise. Stamped on slots of the stated rate,
// the pictures ran ahead of the sound by 0.4 s in these twenty seconds.
TEST_F(VSMuxerRecorded, PicturesFasterThanTheStatedRateStayBesideTheSound) {
  EncoderHarness harness(1);
  ASSERT_NO_FATAL_FAILURE(StartEncoder(&harness, 35, kSound));
  auto muxer = std::make_unique<VSMuxerffmpeg>();
  ASSERT_TRUE(muxer->Init(true, true));
  std::atomic<int64_t> nowNs{0};
  muxer->SetHostClock([&] { return nowNs.load(); });
  LiveCollector frames;
  muxer->SignalDataReady.connect(&frames, &LiveCollector::OnBlock);
  harness.encoder()->SignalDataReady.connect(muxer.get(), &VSMuxerffmpeg::OnDataReady);

  constexpr int64_t kStartNs = 3000000000LL;
  constexpr int kSeconds = 20;
  const int64_t soundFrameNs = 1024 * 1000000000LL / kRate;
  const int64_t pictureNs = 28000000;
  std::vector<uint8_t> aac(AdtsHeader::kSize + 200);
  AdtsHeader::Write(aac.data(), kRate, 2, 200);
  std::vector<int64_t> pictureArrivals;
  int64_t nextSound = kStartNs;
  int64_t nextPicture = kStartNs + 5000000;
  const int64_t end = kStartNs + kSeconds * 1000000000LL;
  while (nextSound < end || nextPicture < end) {
    if (nextSound <= nextPicture) {
      nowNs = nextSound;
      tEncodedAudioFrame record{static_cast<uint32_t>(aac.size()), 0, aac.data()};
      muxer->OnDataReady(kVSKind_Sound, &record);
      nextSound += soundFrameNs;
    } else {
      nowNs = nextPicture;
      const std::vector<uint8_t> picture = ScenePicture(static_cast<int>(pictureArrivals.size()));
      ASSERT_TRUE(harness.Feed(picture.data()));
      pictureArrivals.push_back(nextPicture);
      // The next event waits until this picture is muxed, at this time.
      ASSERT_TRUE(frames.WaitForFrames(static_cast<int>(pictureArrivals.size())));
      nextPicture += pictureNs;
    }
  }
  harness.Stop();
  muxer.reset();
  {
    std::ofstream out(m_Folder / "live.ts", std::ios::binary);
    out.write(reinterpret_cast<const char*>(frames.bytes.data()), static_cast<std::streamsize>(frames.bytes.size()));
  }
  const Probe probe = ProbeFile(m_Folder / "live.ts");
  std::map<int, std::vector<ProbedPacket>> byStream;
  for (const ProbedPacket& packet : probe.packets) byStream[packet.stream].push_back(packet);
  ASSERT_FALSE(byStream[0].empty());
  ASSERT_EQ(byStream[1].size(), pictureArrivals.size());
  for (auto& [stream, packets] : byStream) {
    for (size_t k = 1; k < packets.size(); ++k) ASSERT_GT(packets[k].dts, packets[k - 1].dts) << stream << ":" << k;
  }
  const long long soundStart = byStream[0].front().dts;  // the first sound frame came at kStartNs
  const long long soundFrame = 1024 * 90000 / kRate;
  for (size_t k = 0; k < pictureArrivals.size(); ++k) {
    const long long soundsTimeLine = soundStart + VSMuxTimeline::Ticks(pictureArrivals[k] - kStartNs);
    ASSERT_LE(std::llabs(byStream[1][k].dts - soundsTimeLine), soundFrame)
        << "picture " << k << " at " << (pictureArrivals[k] - kStartNs) / 1000000 << " ms";
  }
}

}  // namespace
