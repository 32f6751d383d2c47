// A producer with the transport stream muxer: the sound inside the stream is
// what the stream says it is, AAC that ffmpeg decodes without a complaint,
// whichever sound encoder the configuration names. The readers, the video
// encoder and the transmitter are fakes; the muxer and the sound encoders
// are the real ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "QVVideoStream/VideoStreamProducer/VSMuxerffmpeg.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "QVVideoStream/VideoStreamProducer/VideoStreamProducer.h"
#include "QVVideoStream/VideoStreamProducer/VideoStreamProducerConfiguration.h"
#include "base/Thread.h"
#include "tests/QVVideoStream/VideoStreamProducer/BuildContext.h"
#include "tests/QVVideoStream/VideoStreamProducer/FakeStages.h"
#include "tests/QVVideoStream/VideoStreamProducer/SoundAnalysis.h"
#include "tests/QVVideoStream/VideoStreamProducer/StereoPackets.h"
#include "tests/support/CommandOutput.h"

namespace {

using Config = VideoStreamProducerConfiguration;
namespace fakes = fake_stages;
namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr double kTone = 1000.0;
constexpr int kPacketFrames = 480;
constexpr int kSeconds = 2;

fakes::Factory g_FakeFactory;

class SoundSource : public AudioReader {};
class PictureSource : public VideoFrameReader {};

const std::vector<std::pair<const char*, const char*>> kKeys = {
    {Config::kAudioReader, "Test_AudioReader"},   {Config::kVideoReader, "Test_VideoReader"},
    {Config::kVideoEncoder, "Test_VideoEncoder"}, {Config::kFilter, ""},
    {Config::kMuxer, VSMuxerffmpeg::kFacilityName}, {Config::kMainTransmitter, "Test_Transmitter"},
};
const std::vector<std::pair<const char*, const char*>> kDefaults = {
    {Config::kAudioReader, "Default"},  {Config::kAudioEncoder, "Default"}, {Config::kVideoReader, "Default"},
    {Config::kVideoEncoder, "Default"}, {Config::kFilter, "Default"},       {Config::kMuxer, ""},
    {Config::kMainTransmitter, "Default"},
};

class ProducerMuxedSound : public ::testing::Test {
 protected:
  void SetUp() override {
    talk_base::ThreadManager::WrapCurrentThread();
    for (const auto& key : kKeys) PostOption(key.first, QVObj(key.second));
    FacilityRegistry::Instance()->RegisterObject(QVFeatureBulletinBoard::kObjectName, &m_Context.feature);
    // What the system-sound reader announces: float stereo at 48 kHz.
    fakes::g_AudioReaderConfig = tAudioConfig{kRate, 32, 2, 8, 512, 0};
    char folder[] = "/tmp/qv-muxedsound-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_Folder = folder;
  }
  void TearDown() override {
    if (m_Producer) m_Producer->Stop();
    FacilityRegistry::Instance()->UnregisterObject(QVFeatureBulletinBoard::kObjectName);
    for (const auto& key : kDefaults) PostOption(key.first, QVObj(key.second));
    fakes::g_AudioReaderConfig = tAudioConfig{44100, 16, 2, 4, 512, 0};
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(m_Folder, ignored);
  }

  // Builds a producer, hands its sound reader `seconds` of a tone and stops
  // it; returns the path of the transport stream its transmitter got. The
  // sound leaves with the pictures, so the video encoder hands over an empty
  // one after every packet of sound.
  fs::path RecordTone(const std::string& name) {
    {
      std::lock_guard<std::mutex> lock(fakes::g_MuxedBytesMutex);
      fakes::g_MuxedBytes.clear();
    }
    m_Producer = static_cast<QVVideoStreamer*>(FacilityRegistry::Instance()->Create(VideoStreamProducer::kFacilityName));
    EXPECT_NE(m_Producer, nullptr);
    if (!m_Producer) return {};
    EXPECT_TRUE(m_Producer->Init(&m_Pictures, &m_Sound));
    VSAudioReader* reader = fakes::g_LastAudioReader.load();
    VSVideoEncoder* encoder = fakes::g_LastVideoEncoder.load();
    tEncodedStripe emptyPicture{0, 0, nullptr, 0};
    StereoPackets tone(kTone, 0.5f, 0.5f, kRate, 1000);
    while (tone.position() < static_cast<uint64_t>(kRate) * kSeconds) {
      reader->SignalDataReady(kVSKind_Sound, tone.Next(kPacketFrames));
      encoder->SignalDataReady(kVSKind_Picture, &emptyPicture);
    }
    m_Producer->Stop();  // the muxer writes the end of the stream
    m_Producer = nullptr;
    const fs::path path = m_Folder / (name + ".ts");
    std::lock_guard<std::mutex> lock(fakes::g_MuxedBytesMutex);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(fakes::g_MuxedBytes.data()),
              static_cast<std::streamsize>(fakes::g_MuxedBytes.size()));
    return path;
  }

  BuildContext m_Context{320, 240, false};
  PictureSource m_Pictures;
  SoundSource m_Sound;
  QVVideoStreamer* m_Producer = nullptr;
  fs::path m_Folder;
};

std::vector<float> LeftChannel(const fs::path& path) {
  std::vector<float> samples;
  FILE* pipe = popen(("ffmpeg -nostdin -v error -i '" + path.string() + "' -map 0:a -f f32le - 2>/dev/null").c_str(), "r");
  if (!pipe) return samples;
  float frame[2];
  while (fread(frame, sizeof(frame), 1, pipe) == 1) samples.push_back(frame[0]);
  pclose(pipe);
  return samples;
}

TEST_F(ProducerMuxedSound, TheStreamsSoundIsAacWhicheverEncoderIsNamed) {
  for (const char* encoder : {"Default", "VideoStream_Encoder_Audio_Celt", "VideoStream_Encoder_Audio_AAC"}) {
    SCOPED_TRACE(encoder);
    PostOption(Config::kAudioEncoder, QVObj(encoder));
    const fs::path path = RecordTone(encoder);
    ASSERT_GT(fs::file_size(path), 0u);
    EXPECT_EQ(qvtest::CommandOutput("ffprobe -v error -select_streams a -show_entries stream=codec_name "
                                    "-of default=noprint_wrappers=1:nokey=1 '" + path.string() + "' 2>/dev/null | head -1"),
              "aac\n");
    // Any sound but AAC under the AAC label fails to decode.
    EXPECT_EQ(qvtest::CommandOutput("ffmpeg -nostdin -v error -i '" + path.string() + "' -map 0:a -f null - 2>&1"),
              "");
    const std::vector<float> left = LeftChannel(path);
    ASSERT_GT(left.size(), static_cast<size_t>(kRate * 3 / 2));
    const std::vector<float> middle(left.begin() + kRate / 2, left.begin() + kRate * 3 / 2);
    EXPECT_NEAR(soundanalysis::Frequency(middle, kRate), kTone, 2.0);
    EXPECT_NEAR(soundanalysis::Rms(middle), 0.5 / std::sqrt(2.0), 0.03);
  }
}

}  // namespace
