// The sound reader stage between a capture reader and the CELT encoder.
#include "QVVideoStream/VideoStreamProducer/VSAudioReaderApple.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "QVVideoStream/VideoStreamProducer/VSAudioEncoderCelt.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "tests/QVVideoStream/VideoStreamProducer/StereoPackets.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

// Places the stage between a capture reader that generates its own packets and a sink that counts
// what leaves the stage. The reader's device thread calls Feed, and the signal runs through the
// stage to the sink on that same thread, so the counts shared with the test thread are atomic. A
// test calls Init, then Start, waits for a count to move, and ends with Destroy, which also stops
// the reader. The suspend test calls Feed itself without starting the device, so that it knows the
// exact counts. A reader's own exit is completed through the test thread's message queue, which
// that test must serve.
constexpr auto kWaitLimit = std::chrono::seconds(10);
constexpr int kRate = 48000;
constexpr uint32_t kPacketFrames = 512;

// Only sleeps between checks and does not serve the message queue, so it suits counts raised by
// other threads; ServeUntil is for what arrives on this one. The last check lets a condition met
// right at the deadline still count.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// A capture reader whose "device" is a thread of its own that delivers a
// packet every millisecond between Start and Stop; Stop joins it, as a
// real capture stream waits for its callback. Feed delivers on the caller.
class ThreadedAudioReader : public AudioReader {
 public:
  explicit ThreadedAudioReader(bool initSucceeds = true) : m_InitSucceeds(initSucceeds) {}
  // Destroying a joinable std::thread terminates the program, so the device is joined here if
  // nobody has stopped it.
  ~ThreadedAudioReader() override { Stop(); }

  bool Init() override {
    // The block align of 8 is two channels of four-byte floats. The configuration is filled in
    // even when Init is to report failure.
    m_AudioConfig = {kRate, 32, 2, 8, static_cast<int32_t>(kPacketFrames), 0};
    return m_InitSucceeds;
  }
  void Start() override {
    ++starts;
    // Set before the thread is created, or its loop could see false and end without a packet.
    // Start must not be called again before Stop, since assigning over a joinable thread
    // terminates the program.
    m_Running = true;
    m_Device = std::thread([this] {
      while (m_Running.load()) {
        Feed();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void Stop() override {
    // A Stop without a running device, or a second one, returns here uncounted, so stops counts
    // the times a device was really ended.
    if (!m_Device.joinable()) return;
    m_Running = false;
    m_Device.join();
    ++stops;
  }
  void Feed() {
    // Copies the package but not the sound, because Data is a pointer; the samples remain in the
    // generator's buffers.
    m_AudioPkg = *m_Packets.Next(kPacketFrames);
    // Counted before the signal, so delivered is never behind what the sink has seen, and the two
    // can be compared once the device is joined.
    ++delivered;
    SignalDataReady(1, &m_AudioPkg);
  }
  // Only reports the exit. The device thread keeps delivering until the stage calls Stop.
  void ReportExit() { SignalStateChanged(this, kState_Exiting); }

  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> delivered{0};

 private:
  const bool m_InitSucceeds;
  StereoPackets m_Packets{1000.0, 0.5f, 0.5f, kRate, 1000};
  std::atomic<bool> m_Running{false};
  std::thread m_Device;
};

// Counts what leaves the stage, and its state reports.
class StageSink : public sigslot::has_slots<> {
 public:
  void OnPacket(int kind, void* payload) {
    EXPECT_EQ(kind, 1);
    ++packets;
    if (std::this_thread::get_id() == m_TestThread) ++onTestThread;
  }
  void OnState(void*, int code) {
    if (code == kState_Exiting) ++exits;
  }
  std::atomic<int> packets{0};
  std::atomic<int> exits{0};
  std::atomic<int> onTestThread{0};

 private:
  // Taken when the sink is constructed, so the sink must be created on the test's own thread.
  const std::thread::id m_TestThread = std::this_thread::get_id();
};

class VSAudioReaderAppleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pStage = new VSAudioReaderApple;
    m_pStage->SignalDataReady.connect(&sink, &StageSink::OnPacket);
    m_pStage->SignalStateChanged.connect(&sink, &StageSink::OnState);
  }
  void TearDown() override { Destroy(); }
  void Destroy() {
    if (m_pStage) m_pStage->Destroy(true);
    // Cleared so that TearDown does nothing after a test that has already destroyed the stage.
    m_pStage = nullptr;
  }
  // Serves this thread's queue, where the stage's completion arrives.
  bool ServeUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done() && std::chrono::steady_clock::now() < deadline) talk_base::Thread::Current()->ProcessMessages(10);
    return done();
  }

  StageSink sink;
  ThreadedAudioReader reader;
  VSAudioReaderApple* m_pStage = nullptr;
};

TEST_F(VSAudioReaderAppleTest, InitCopiesTheReadersConfiguration) {
  ASSERT_TRUE(m_pStage->Init(&reader));
  EXPECT_EQ(m_pStage->GetState(), kState_Initialised);
  const tAudioConfig& config = m_pStage->GetAudioConfig();
  EXPECT_EQ(config.SamplesPerSec, kRate);
  EXPECT_EQ(config.BitsPerSample, 32);
  EXPECT_EQ(config.BlockAlign, 8);
  EXPECT_EQ(config.FrameSize, static_cast<int32_t>(kPacketFrames));
}

TEST_F(VSAudioReaderAppleTest, AReaderThatCannotBeSetUpFailsInit) {
  ThreadedAudioReader failing(false);
  EXPECT_FALSE(m_pStage->Init(&failing));
}

TEST_F(VSAudioReaderAppleTest, PacketsPassOnTheSoundThreadWhileRunning) {
  ASSERT_TRUE(m_pStage->Init(&reader));
  m_pStage->Start();
  EXPECT_EQ(m_pStage->GetState(), kState_Running);
  ASSERT_TRUE(WaitUntil([&] { return sink.packets.load() >= 5; }));
  EXPECT_EQ(sink.onTestThread.load(), 0) << "packets pass on the thread that delivers them";
  EXPECT_EQ(reader.starts.load(), 1);
  Destroy();
  EXPECT_EQ(reader.stops.load(), 1) << "the worker stops the reader";
  // Exact equality holds only because the device thread has been joined by now; while it runs, a
  // packet may be counted as delivered and not yet have reached the sink.
  EXPECT_EQ(sink.packets.load(), reader.delivered.load());
  EXPECT_EQ(sink.exits.load(), 0) << "a stop by the owner is not reported as an exit";
}

TEST_F(VSAudioReaderAppleTest, NothingPassesWhileSuspendedAndNothingIsQueued) {
  ASSERT_TRUE(m_pStage->Init(&reader));
  // The device is never started, yet this packet passes: Init alone connects the stage to the
  // reader. Of the seven packets fed in this test only the first and the last come out.
  reader.Feed();
  m_pStage->Suspend();
  for (int i = 0; i < 5; ++i) reader.Feed();
  EXPECT_EQ(sink.packets.load(), 1);
  m_pStage->Resume();
  reader.Feed();
  EXPECT_EQ(sink.packets.load(), 2) << "packets dropped while suspended stay dropped";
}

TEST_F(VSAudioReaderAppleTest, AReaderThatEndsEndsTheStageOnce) {
  LogCapture log;
  ASSERT_TRUE(m_pStage->Init(&reader));
  m_pStage->Start();
  // Makes sure the device is really running, so that the stage has a reader to stop when the exit
  // is reported.
  ASSERT_TRUE(WaitUntil([&] { return reader.delivered.load() > 0; }));
  reader.ReportExit();
  ASSERT_TRUE(ServeUntil([&] { return sink.exits.load() > 0; }));
  EXPECT_EQ(reader.stops.load(), 1);
  EXPECT_EQ(m_pStage->GetState(), kState_Stopped);
  // Serves the queue for another 100 ms, so that a second exit report would have time to arrive.
  talk_base::Thread::Current()->ProcessMessages(100);
  EXPECT_EQ(sink.exits.load(), 1);
  EXPECT_TRUE(log.Contains("OnWorkDone: Audio stage request exit"));
}

// The producer destroys the stage, then deletes the encoder: by then the
// reader has been stopped and no packet is inside the encoder.
TEST_F(VSAudioReaderAppleTest, TheEncoderCanBeDeletedOnceTheStageIsDestroyed) {
  for (int round = 0; round < 10; ++round) {
    ThreadedAudioReader source;
    auto* stage = new VSAudioReaderApple;
    auto* encoder = new VSAudioEncoderCelt;
    ASSERT_TRUE(stage->Init(&source));
    const tAudioConfig& config = stage->GetAudioConfig();
    // Copied field by field in the order the encoder's m_AudioConfig expects. The frame size
    // equals the reader's packet size, so each packet completes one record.
    const int fields[] = {config.SamplesPerSec, config.BitsPerSample, config.Channels,
                          config.BlockAlign,    config.FrameSize,     config.PCMFormat};
    std::copy(std::begin(fields), std::end(fields), encoder->m_AudioConfig);
    ASSERT_TRUE(encoder->Init());
    stage->SignalDataReady.connect(encoder, &VSAudioEncoderCelt::OnDataReady);
    encoder->SignalDataReady.connect(&sink, &StageSink::OnPacket);
    stage->Start();
    // The sink is shared by all rounds and never reset, so the threshold rises from 3 in the first
    // round to 30 in the last.
    ASSERT_TRUE(WaitUntil([&] { return sink.packets.load() >= (round + 1) * 3; }));
    stage->Destroy(true);
    // Read once Destroy has returned and compared after the encoder is gone; a device thread still
    // running could raise it in between.
    const int delivered = source.delivered.load();
    encoder->Stop(true);
    EXPECT_EQ(source.stops.load(), 1);
    EXPECT_EQ(source.delivered.load(), delivered) << "the reader delivered after the stage was gone";
  }
}

TEST(VSAudioReaderFactoryTest, MakesTheStageByItsName) {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  auto* stage = static_cast<VSAudioReader*>(registry->Create("VS_Audio_Reader"));
  ASSERT_NE(stage, nullptr);
  EXPECT_NE(dynamic_cast<VSAudioReaderApple*>(stage), nullptr);
  stage->Destroy(true);
}

}  // namespace
