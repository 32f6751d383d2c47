#include "QVVideoStream/VideoStreamProducer/VideoStreamProducer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "QVVideoStream/VideoStreamProducer/GenericVRConfig.h"
#include "QVVideoStream/VideoStreamProducer/StreamingGateConfiguration.h"
#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIpp.h"
#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"
#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIppNV12.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "QVVideoStream/VideoStreamProducer/VideoStreamProducerConfiguration.h"
#include "base/Thread.h"
#include "tests/QVVideoStream/VideoStreamProducer/BuildContext.h"
#include "tests/QVVideoStream/VideoStreamProducer/FakeStages.h"

// For gtest's messages.
void PrintTo(const VSPictureRate& rate, std::ostream* out) {
  *out << (rate.IsPaced() ? "paced at " : "unpaced, nominal ") << rate.PerSecond();
}

namespace {

using Config = VideoStreamProducerConfiguration;
namespace fs = fake_stages;

// Only a failing wait lasts this long, since wait_for returns as soon as its condition holds.
constexpr auto kWaitLimit = std::chrono::seconds(20);

fs::Factory g_FakeFactory;

// Every stage key with a fake behind it; a case changes what it tests.
const std::vector<std::pair<const char*, const char*>> kFakeKeys = {
    {Config::kAudioReader, "Test_AudioReader"}, {Config::kAudioEncoder, "Test_AudioEncoder"},
    {Config::kVideoReader, "Test_VideoReader"}, {Config::kVideoEncoder, "Test_VideoEncoder"},
    {Config::kFilter, "Default"},               {Config::kMuxer, ""},
    {Config::kMainTransmitter, "Default"},      {Config::kExtraTransmitter1, ""},
    {Config::kExtraTransmitter2, ""},
};

// Neither source overrides anything; the tests need only their addresses for Init(). Video only is
// asked for with a null sound source, not with a different class.
class SoundSource : public AudioReader {};
class PictureSource : public VideoFrameReader {};

// gtest makes a new fixture object for each test, so the recorded exits and settings start empty.
// Posted options, registry entries and the fakes' counters lie outside the object, which is why
// SetUp() and TearDown() reset them by hand.
class ProducerTest : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  void SetUp() override {
    talk_base::ThreadManager::WrapCurrentThread();
    for (const auto& key : kFakeKeys) PostOption(key.first, QVObj(key.second));
    // The registry gets a pointer into this fixture, so TearDown() has to unregister it before
    // m_Context is destroyed.
    FacilityRegistry::Instance()->RegisterObject(QVFeatureBulletinBoard::kObjectName, &m_Context.feature);
    fs::g_InitsWithoutBoard = 0;
    fs::g_TransmitterData = 0;
  }
  void TearDown() override {
    // The producer goes first, while the feature board is still registered, and the live-stage
    // count below means something only once it has ended.
    EndProducer();
    FacilityRegistry::Instance()->UnregisterObject(QVFeatureBulletinBoard::kObjectName);
    const std::vector<std::pair<const char*, const char*>> defaults = {
        {Config::kAudioReader, "Default"},  {Config::kAudioEncoder, "Default"}, {Config::kVideoReader, "Default"},
        {Config::kVideoEncoder, "Default"}, {Config::kFilter, "Default"},       {Config::kMuxer, ""},
        {Config::kMainTransmitter, "Default"}, {Config::kExtraTransmitter1, ""}, {Config::kExtraTransmitter2, ""}};
    for (const auto& key : defaults) PostOption(key.first, QVObj(key.second));
    PostOption(StreamingGateConfiguration::kEncryption, QVObj(false));
    EXPECT_EQ(fs::LiveStages(), 0);
    EXPECT_EQ(fs::g_InitsWithoutBoard.load(), 0);
  }

  // Returns what Init() returned. A failed Init() still leaves m_Producer set, so EndProducer() is
  // due after false as well. The signals are connected before Init() so that no early report is
  // lost.
  bool Build(bool withSound = true) {
    m_Producer = static_cast<QVVideoStreamer*>(FacilityRegistry::Instance()->Create(VideoStreamProducer::kFacilityName));
    if (m_Producer == nullptr) return false;
    m_Producer->SignalStateChanged.connect(this, &ProducerTest::OnProducerState);
    producer()->SignalAudioConfig.connect(this, &ProducerTest::OnAudioConfig);
    const bool built = m_Producer->Init(&m_Pictures, withSound ? &m_Sound : nullptr);
    // The build's own board may be registered only while Init() runs; its name has to be free
    // again afterwards, whether the build succeeded or failed.
    EXPECT_EQ(FacilityRegistry::Instance()->GetObject(VSBulletinBoard::kObjectName), nullptr);
    return built;
  }
  // Stop() is the last use of the producer, and the test does not delete it. Clearing the pointer
  // lets TearDown() call this again after a test that already ended its producer.
  void EndProducer() {
    if (m_Producer) m_Producer->Stop();
    m_Producer = nullptr;
  }
  VideoStreamProducer* producer() { return static_cast<VideoStreamProducer*>(m_Producer); }

  // Every code wakes the waiters, but only an exit is counted; a waiter woken by another code
  // finds its condition unchanged and sleeps on.
  void OnProducerState(void*, int code) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (code == kState_Exiting) ++m_Exits;
    m_Changed.notify_all();
  }
  void OnAudioConfig(tAudioClientSetting* setting) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Settings.push_back(*setting);
    m_Changed.notify_all();
  }
  // The condition runs with m_Mutex held, so it may read the recorded fields directly but must not
  // lock the mutex itself. The result is false if the limit passes first.
  template <typename Condition>
  bool WaitFor(Condition condition) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, kWaitLimit, condition);
  }
  // Needs a successful Build() and leaves the producer running. WaitFor() has released the mutex
  // when it returns, so it is taken again for the read. If no configuration came, the result is -1
  // in each field, which no expected setting contains.
  tAudioClientSetting RunOnce() {
    m_Producer->Start();
    EXPECT_TRUE(WaitFor([&] { return !m_Settings.empty(); }));
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Settings.empty() ? tAudioClientSetting{-1, -1, -1} : m_Settings.front();
  }

  BuildContext m_Context{1280, 720, false};
  PictureSource m_Pictures;
  SoundSource m_Sound;
  // Null except between Build() and EndProducer().
  QVVideoStreamer* m_Producer = nullptr;
  std::mutex m_Mutex;  // guards what the producer's thread reports
  std::condition_variable m_Changed;
  int m_Exits = 0;
  std::vector<tAudioClientSetting> m_Settings;
};

// The expected setting tells which way the sound went: {44100, 16, 512} comes from the fake sound
// reader, {0, 1, 1} stands for sound carried by a muxer and {0, 0, 0} for video only. Cases that
// do not initialise never compare theirs.
TEST_F(ProducerTest, StageKeysDecideWhatIsBuilt) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
    bool sound;
    bool initialises;
    int muxers, transmitters;
    tAudioClientSetting setting;
  };
  const Case cases[] = {
      {"all fakes: sound configuration from the reader", {}, true, true, 0, 0, {44100, 16, 512}},
      {"no sound source", {}, false, true, 0, 0, {0, 0, 0}},
      {"a sound reader that fails gives video only", {{Config::kAudioReader, "Test_AudioReader_Failing"}}, true,
       true, 0, 0, {0, 0, 0}},
      {"no sound reader gives video only", {{Config::kAudioReader, ""}}, true, true, 0, 0, {0, 0, 0}},
      {"a muxer by name carries the sound", {{Config::kMuxer, "Test_Muxer"}}, true, true, 1, 0, {0, 1, 1}},
      {"\"Default\" muxer: none is registered", {{Config::kMuxer, "Default"}}, true, true, 0, 0, {44100, 16, 512}},
      {"a muxer that fails is left out", {{Config::kMuxer, "Test_Muxer_Failing"}}, true, true, 0, 0,
       {44100, 16, 512}},
      {"a main transmitter by name", {{Config::kMainTransmitter, "Test_Transmitter"}}, true, true, 0, 1,
       {44100, 16, 512}},
      {"\"Default\" transmitters mean none", {{Config::kExtraTransmitter1, "Default"}}, true, true, 0, 0,
       {44100, 16, 512}},
      {"the second extra transmitter needs the first", {{Config::kExtraTransmitter2, "Test_Transmitter"}}, true,
       true, 0, 0, {44100, 16, 512}},
      {"both extra transmitters",
       {{Config::kExtraTransmitter1, "Test_Transmitter"}, {Config::kExtraTransmitter2, "Test_Transmitter"}}, true,
       true, 0, 2, {44100, 16, 512}},
      {"the real x264 encoder by \"Default\"", {{Config::kVideoEncoder, "Default"}}, true, true, 0, 0,
       {44100, 16, 512}},
      {"no video encoder", {{Config::kVideoEncoder, ""}}, true, false, 0, 0, {}},
      {"an unknown video encoder", {{Config::kVideoEncoder, "No_Such_Encoder"}}, true, false, 0, 0, {}},
      {"an unknown filter", {{Config::kFilter, "No_Such_Filter"}}, true, false, 0, 0, {}},
      {"an unknown sound encoder", {{Config::kAudioEncoder, "No_Such_Encoder"}}, true, false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Overrides from the previous case would otherwise persist: the empty sound reader of "no
    // sound reader gives video only" would leave the muxer case after it without sound.
    for (const auto& key : kFakeKeys) PostOption(key.first, QVObj(key.second));
    for (const auto& key : c.keys) PostOption(key.first, QVObj(key.second));
    // RunOnce() returns the first stored setting, which would be the previous case's without this.
    // No producer is alive here, so no lock is needed.
    m_Settings.clear();
    ASSERT_EQ(Build(c.sound), c.initialises);
    if (c.initialises) {
      EXPECT_EQ(fs::g_Live[fs::kMuxer].load(), c.muxers);
      EXPECT_EQ(fs::g_Live[fs::kTransmitter].load(), c.transmitters);
      const tAudioClientSetting setting = RunOnce();
      EXPECT_EQ(setting.samplesPerSec, c.setting.samplesPerSec);
      EXPECT_EQ(setting.bitsPerSample, c.setting.bitsPerSample);
      EXPECT_EQ(setting.frameSize, c.setting.frameSize);
    } else {
      // Checked before EndProducer(), so a failed Init() must itself have released the stages it
      // had already made.
      EXPECT_EQ(fs::LiveStages(), 0);
    }
    EndProducer();
    EXPECT_EQ(fs::LiveStages(), 0);
  }
}

// One picture rate for the whole play, from "QV_Feature_Video_FPS" as the
// play is built (999: the feature's, 0: unpaced with the feature's as the
// nominal one): the reader, the encoder and the muxer all find it in the
// build context, so what the stream states is what the reader holds.
TEST_F(ProducerTest, ThePlaysPictureRateIsOneForEveryPictureStage) {
  struct Case {
    int option;
    VSPictureRate rate;
  };
  const Case cases[] = {
      {GenericVRConfig::kFeatureRate, VSPictureRate::Paced(50)},
      {120, VSPictureRate::Paced(120)},
      {0, VSPictureRate::Unpaced(50)},
      {-3, VSPictureRate::Unpaced(50)},
  };
  // The fake keys leave the muxer out, and the comparison below needs its entry as the third.
  PostOption(Config::kMuxer, QVObj("Test_Muxer"));
  m_Context.feature.m_FPS = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    PostOption(GenericVRConfig::kVideoFPS, QVObj(int32_t{c.option}));
    {
      std::lock_guard<std::mutex> lock(fs::g_RatesMutex);
      // Emptied for each case, so the list holds the rates of this build alone.
      fs::g_RatesSeen.clear();
    }
    ASSERT_TRUE(Build());
    std::lock_guard<std::mutex> lock(fs::g_RatesMutex);
    // The sizes must match too: a stage that found no rate, or reported twice, fails the case just
    // as a wrong rate does. For option -3 all three entries are unpaced with a nominal 50.
    EXPECT_EQ(fs::g_RatesSeen, std::vector<VSPictureRate>(3, c.rate));
    EndProducer();
  }
  // TearDown() does not restore this key, so the test puts it back itself.
  PostOption(GenericVRConfig::kVideoFPS, QVObj(int32_t{GenericVRConfig::kFeatureRate}));
}

TEST_F(ProducerTest, TheFilterKeyChoosesTheEncodersFilter) {
  struct Case {
    const char* value;
    bool ipp, nv12;
  };
  for (const Case& c : {Case{"Default", true, false}, Case{"VSP_Filter_IPPNV12", false, true}, Case{"", false, false}}) {
    SCOPED_TRACE(c.value);
    PostOption(Config::kFilter, QVObj(c.value));
    ASSERT_TRUE(Build());
    // The cast relies on SetUp() having selected the fake video encoder, and the pointer is used
    // only until EndProducer().
    auto* encoder = static_cast<fs::VideoEncoderStage*>(fs::g_LastVideoEncoder.load());
    VSPFilter* filter = encoder->Filter();
    // The NV12 filter is ruled out first, so the check stays exact even if that class derives from
    // the plain IPP one. An empty key expects both flags false, which a null filter gives.
    EXPECT_EQ(filter != nullptr && dynamic_cast<VSPVideoFilterIppNV12*>(filter) == nullptr &&
                  dynamic_cast<VSPVideoFilterIpp*>(filter) != nullptr,
              c.ipp);
    EXPECT_EQ(dynamic_cast<VSPVideoFilterIppNV12*>(filter) != nullptr, c.nv12);
    EndProducer();
  }
}

// Each case breaks a different stage while a transmitter, and mostly a muxer, is requested too, so
// there are other stages to clean up when the build gives up.
TEST_F(ProducerTest, AFailureAtEachBuildStepLeavesNothingBehind) {
  struct Case {
    const char* key;
    const char* value;
    const char* muxer;
  };
  const Case cases[] = {
      // With a muxer the sound encoder is the AAC one, whatever the key says.
      {Config::kAudioEncoder, "Test_AudioEncoder_Failing", ""},
      {Config::kVideoReader, "Test_VideoReader_Failing", "Test_Muxer"},
      {Config::kVideoReader, "", "Test_Muxer"},
      {Config::kVideoEncoder, "Test_VideoEncoder_Failing", "Test_Muxer"},
      {StreamingGateConfiguration::kEncryption, nullptr, "Test_Muxer"},  // the gate: encryption without a key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "true"));
    for (const auto& key : kFakeKeys) PostOption(key.first, QVObj(key.second));
    PostOption(Config::kMainTransmitter, QVObj("Test_Transmitter"));
    PostOption(Config::kMuxer, QVObj(c.muxer));
    // A null value marks a boolean option, which is posted as true instead of as a string.
    if (c.value) {
      PostOption(c.key, QVObj(c.value));
    } else {
      PostOption(c.key, QVObj(true));
    }
    EXPECT_FALSE(Build());
    EXPECT_EQ(fs::LiveStages(), 0);
    EndProducer();
    // Encryption is not among the fake keys, so the loop's reset would not switch it off.
    PostOption(StreamingGateConfiguration::kEncryption, QVObj(false));
  }
}

// Three threads report the end of the same reader at once, and the owner must still hear of a
// single exit.
TEST_F(ProducerTest, AnyNumberOfStageEndsGoUpwardOnce) {
  ASSERT_TRUE(Build());
  RunOnce();
  auto* reader = static_cast<fs::VideoReaderStage*>(fs::g_LastVideoReader.load());
  std::vector<std::thread> reporters;
  for (int i = 0; i < 3; ++i) reporters.emplace_back([reader] { reader->ReportExit(); });
  for (std::thread& reporter : reporters) reporter.join();
  EXPECT_TRUE(WaitFor([&] { return m_Exits > 0; }));
  // A second report would already be queued behind the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::lock_guard<std::mutex> lock(m_Mutex);
  EXPECT_EQ(m_Exits, 1);
}

TEST_F(ProducerTest, EncodedMediaReachTheMainTransmitter) {
  PostOption(Config::kMainTransmitter, QVObj("Test_Transmitter"));
  PostOption(Config::kExtraTransmitter1, QVObj("Test_Transmitter"));
  ASSERT_TRUE(Build());
  uint8_t bytes[4] = {};
  tEncodedStripe stripe{0, 4, bytes, 1};
  // The signal is raised by hand on the built encoder, so the producer need not be started. Slots
  // run inside this call, which lets the stack buffer serve as data and the count be read straight
  // after: one picture to two transmitters makes 2.
  fs::g_LastVideoEncoder.load()->SignalDataReady(kVSKind_Picture, &stripe);
  EXPECT_EQ(fs::g_TransmitterData.load(), 2);
}

TEST_F(ProducerTest, StopBeforeStartAndWithoutInitEnd) {
  m_Producer = static_cast<QVVideoStreamer*>(FacilityRegistry::Instance()->Create(VideoStreamProducer::kFacilityName));
  ASSERT_NE(m_Producer, nullptr);
  // This producer never saw Init(), the next one is initialised but never started; Stop() has to
  // cope with both.
  EndProducer();
  ASSERT_TRUE(Build());
  EndProducer();
  // An unknown name yields null, the answer Build() tests for before it connects anything.
  EXPECT_EQ(FacilityRegistry::Instance()->Create("VideoStreamer_Producer_"), nullptr);
}

}  // namespace
