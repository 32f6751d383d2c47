// The CELT sound encoder, its output decoded by libopus's own custom-mode
// decoder.
#include "QVVideoStream/VideoStreamProducer/VSAudioEncoderCelt.h"

#include <gtest/gtest.h>
#include <opus/opus_custom.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"
#include "common/FacilityRegistry.h"
#include "tests/QVVideoStream/VideoStreamProducer/AllocationCounter.h"
#include "tests/QVVideoStream/VideoStreamProducer/SoundAnalysis.h"
#include "tests/QVVideoStream/VideoStreamProducer/StereoPackets.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

// Feeds the encoder generated stereo packets and judges the records that come out, through a sink
// that keeps their bytes or one that only counts them. Encoding connects a sink to a new encoder
// and stops that encoder when the test ends; a test calls Init itself, and packets give records
// only after Init has succeeded. Packets enter through OnDataReady and records leave through
// SignalDataReady within that same call, so a single-threaded test can look at its sink straight
// after. One test feeds the encoder from a second thread to check Stop. The generators start at
// one shared time, from which the expected time stamps follow.
constexpr uint32_t kFirstTime = 50000;

struct EncodedFrame {
  std::vector<uint8_t> bytes;
  uint32_t timeStamp;
};

// Keeps every record the encoder emits.
class FrameSink : public sigslot::has_slots<> {
 public:
  // Copies the bytes, so that a record can be decoded long after the call has returned. A record
  // of size zero becomes an empty vector, which is how the tests recognise silence.
  void OnFrame(int kind, void* payload) {
    EXPECT_EQ(kind, 1);
    const auto* record = static_cast<const tEncodedAudioFrame*>(payload);
    frames.push_back({std::vector<uint8_t>(record->data, record->data + record->size), record->timeStamp});
  }
  std::vector<EncodedFrame> frames;
};

// Counts records without allocating.
class CountingSink : public sigslot::has_slots<> {
 public:
  void OnFrame(int, void* payload) {
    ++frames;
    bytes += static_cast<const tEncodedAudioFrame*>(payload)->size;
  }
  // Atomic because in the Stop test the sound thread counts while the test thread reads.
  std::atomic<int> frames{0};
  std::atomic<uint64_t> bytes{0};
};

// The defaults are float stereo, where a block align of 8 is two channels of four bytes. Cases
// fill the fields by position, so their order matters: Config{32000, 1024} sets the rate and the
// frame size and leaves the rest.
struct Config {
  int rate = 48000;
  int frameSize = 512;
  int channels = 2;
  int blockAlign = 8;
  int pcmFormat = 0;
};

VSAudioEncoderCelt* MakeEncoder(const Config& config) {
  auto* encoder = new VSAudioEncoderCelt;
  // This is the order in which m_AudioConfig holds the values, and it differs from the order in
  // Config. The bits per sample stay 32 in every configuration, so a case for another sample form
  // differs only in its block align and pcmFormat.
  const int fields[] = {config.rate, 32, config.channels, config.blockAlign, config.frameSize, config.pcmFormat};
  std::copy(std::begin(fields), std::end(fields), encoder->m_AudioConfig);
  return encoder;
}

// An initialised encoder wired to a sink, stopped as the producer stops it.
template <typename Sink>
class Encoding {
 public:
  explicit Encoding(const Config& config = {}) : encoder_(MakeEncoder(config)) {
    encoder_->SignalDataReady.connect(&sink, &Sink::OnFrame);
  }
  // Stop(true) also disposes of the encoder, so nothing deletes it here. The sink is still alive
  // during the call, since members are destroyed after the destructor's body.
  ~Encoding() { encoder_->Stop(true); }
  VSAudioEncoderCelt* operator->() { return encoder_; }
  VSAudioEncoderCelt* get() { return encoder_; }
  Sink sink;

 private:
  VSAudioEncoderCelt* encoder_;
};

// Decodes frames of one size with a decoder of libopus's own.
class CeltDecoder {
 public:
  // Nothing is thrown on failure: the decoder stays null, so a test must check ok() before it
  // calls Decode. The rate and frame size must be the encoder's own, because a custom-mode frame
  // does not state them.
  CeltDecoder(int rate, int frameSize) : frameSize_(frameSize) {
    int error = 0;
    mode_ = opus_custom_mode_create(rate, frameSize, &error);
    if (mode_) decoder_ = opus_custom_decoder_create(mode_, 2, &error);
  }
  ~CeltDecoder() {
    // The decoder goes first because it uses the mode until it is destroyed.
    if (decoder_) opus_custom_decoder_destroy(decoder_);
    if (mode_) opus_custom_mode_destroy(mode_);
  }
  bool ok() const { return decoder_ != nullptr; }

  // Appends the frame's samples to left and right; false when it does not decode.
  bool Decode(const std::vector<uint8_t>& frame, std::vector<float>* left, std::vector<float>* right) {
    // Room for both channels: libopus writes the samples interleaved, left before right, while the
    // frame size it is given counts samples per channel.
    std::vector<opus_int16> pcm(2 * frameSize_);
    const int samples = opus_custom_decode(decoder_, frame.data(), static_cast<int>(frame.size()), pcm.data(),
                                           frameSize_);
    // libopus returns a negative code on error, so this one comparison catches both a failed
    // decode and a frame of the wrong length. The decoder carries state from frame to frame, so
    // frames must arrive in order, each of them once.
    if (samples != frameSize_) return false;
    for (int i = 0; i < samples; ++i) {
      // Scales 16-bit samples to the range of the float input: -32768 becomes -1.0 and 16384
      // becomes 0.5.
      left->push_back(pcm[2 * i] / 32768.0f);
      right->push_back(pcm[2 * i + 1] / 32768.0f);
    }
    return true;
  }

 private:
  const int frameSize_;
  OpusCustomMode* mode_ = nullptr;
  OpusCustomDecoder* decoder_ = nullptr;
};

// Debian's libopus decoder asserts on the band count of the 256-, 512- and
// 1024-sample modes, so the decoded sound is checked in the 480-sample
// mode; the encoder takes the same path for every frame size.
TEST(VSAudioEncoderCeltTest, ASineKeepsItsFrequencyAndLevel) {
  constexpr int kRate = 48000, kFrame = 480, kPacket = 512, kPackets = 280;  // about 3 s
  Encoding<FrameSink> encoding(Config{kRate, kFrame});
  ASSERT_TRUE(encoding->Init());
  StereoPackets packets(1000.0, 0.5f, 0.25f, kRate, kFirstTime);
  for (int p = 0; p < kPackets; ++p) encoding->OnDataReady(1, packets.Next(kPacket));

  const auto& frames = encoding.sink.frames;
  // 280 packets of 512 samples make 143360 per channel, which is 298 whole frames of 480. The last
  // 320 samples stay in the encoder and give no record.
  ASSERT_EQ(frames.size(), static_cast<size_t>(kPackets * kPacket / kFrame));
  CeltDecoder decoder(kRate, kFrame);
  ASSERT_TRUE(decoder.ok());
  std::vector<float> left, right;
  for (const auto& frame : frames) ASSERT_TRUE(decoder.Decode(frame.bytes, &left, &right));
  // The first tenth of a second holds the codec's start-up.
  left.erase(left.begin(), left.begin() + kRate / 10);
  right.erase(right.begin(), right.begin() + kRate / 10);
  EXPECT_NEAR(soundanalysis::Frequency(left, kRate), 1000.0, 5.0);
  EXPECT_NEAR(soundanalysis::Frequency(right, kRate), 1000.0, 5.0);
  // The RMS of a sine is its peak divided by the square root of two, so about 0.354 is expected on
  // the left and 0.177 on the right. The two levels differ so that swapped or mixed channels fail
  // the test.
  EXPECT_NEAR(soundanalysis::Rms(left), 0.5 / std::sqrt(2.0), 0.04);
  EXPECT_NEAR(soundanalysis::Rms(right), 0.25 / std::sqrt(2.0), 0.02);
}

class VSAudioEncoderCeltBitRateTest : public ::testing::TestWithParam<int> {};

// The parameter is the frame size. The bit rate is worked out from the sink's totals, so it covers
// the whole run and not single frames, whose sizes vary.
TEST_P(VSAudioEncoderCeltBitRateTest, MusicLikeSoundComesNearSixtyFourKbits) {
  constexpr int kRate = 48000, kSeconds = 3;
  const int frameSize = GetParam();
  Encoding<CountingSink> encoding(Config{kRate, frameSize});
  ASSERT_TRUE(encoding->Init());
  // Two tones and a little noise keep the variable rate busy.
  StereoPackets low(440.0, 0.3f, 0.2f, kRate, kFirstTime), high(3520.0, 0.1f, 0.15f, kRate, kFirstTime);
  // A fixed seed gives the same noise, and so the same encoded size, on every run.
  uint32_t noise = 1;
  std::vector<float> left(frameSize), right(frameSize);
  // Two buffers of one channel each, the planar form the encoder reads. Their byte sizes start at
  // zero and are set for each packet below.
  tAudioBufferList list{2, {{1, 0, left.data()}, {1, 0, right.data()}}};
  for (int f = 0; f < kSeconds * kRate / frameSize; ++f) {
    const tAudioPackage* a = low.Next(frameSize);
    const tAudioPackage* b = high.Next(frameSize);
    for (int i = 0; i < frameSize; ++i) {
      // The unsigned arithmetic wraps modulo 2^32, which the generator relies on.
      noise = noise * 1664525u + 1013904223u;
      // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1, which is
      // then centred and scaled to within 0.01 of zero. The first step from seed 1 gives
      // 1015568748, whose top bits are 3967065, or 0.2365, so the hiss is about -0.0053.
      const float hiss = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.02f;
      left[i] = static_cast<const float*>(a->Data->buffers[0].data)[i] +
                static_cast<const float*>(b->Data->buffers[0].data)[i] + hiss;
      // The hiss is subtracted here and added on the left, so the channels are not copies of each
      // other. The peaks stay near 0.41 and 0.36, well below clipping.
      right[i] = static_cast<const float*>(a->Data->buffers[1].data)[i] +
                 static_cast<const float*>(b->Data->buffers[1].data)[i] - hiss;
    }
    list.buffers[0].dataByteSize = list.buffers[1].dataByteSize = a->Size;
    tAudioPackage package{a->Size, a->TimeStemp, &list};
    encoding->OnDataReady(1, &package);
  }
  // The duration comes from the frames emitted, not from kSeconds, because a part frame is never
  // fed: at 512 samples the loop makes 281 frames, or 2.997 seconds.
  const double seconds = encoding.sink.frames.load() * static_cast<double>(frameSize) / kRate;
  const double bitRate = encoding.sink.bytes.load() * 8.0 / seconds;
  EXPECT_GT(bitRate, 0.8 * VSAudioEncoderCelt::kBitRate);
  EXPECT_LT(bitRate, 1.2 * VSAudioEncoderCelt::kBitRate);
}

INSTANTIATE_TEST_SUITE_P(FrameSizes, VSAudioEncoderCeltBitRateTest, ::testing::Values(480, 512, 1024));

// Both frameSize and packetFrames count samples per channel, so they can be compared directly.
struct PacketingCase {
  const char* name;
  int frameSize;
  uint32_t packetFrames;
  int packets;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const PacketingCase& c, std::ostream* out) { *out << c.name; }

class VSAudioEncoderCeltPacketingTest : public ::testing::TestWithParam<PacketingCase> {};

// Whatever the packet size, every whole frame is encoded in the call that
// completes it, and frame k is stamped k frame durations after the first
// (within the millisecond the clock rounds to).
TEST_P(VSAudioEncoderCeltPacketingTest, EveryWholeFrameIsEncodedWithItsOwnTime) {
  const PacketingCase& c = GetParam();
  constexpr int kRate = 48000;
  Encoding<FrameSink> encoding(Config{kRate, c.frameSize});
  ASSERT_TRUE(encoding->Init());
  StereoPackets packets(440.0, 0.5f, 0.5f, kRate, kFirstTime);
  for (int p = 0; p < c.packets; ++p) {
    encoding->OnDataReady(1, packets.Next(c.packetFrames));
    // The integer division counts the frames completed so far. With frames of 480 and packets of
    // 512, two packets make 1024 samples and so two frames.
    EXPECT_EQ(encoding.sink.frames.size(), packets.position() / c.frameSize) << "after packet " << p;
  }
  const auto& frames = encoding.sink.frames;
  for (size_t k = 0; k < frames.size(); ++k) {
    EXPECT_GT(frames[k].bytes.size(), 0u);
    // The expected time is taken from the frame's sample position and not added up frame by frame,
    // so rounding cannot pile up. Frame 3 of 512 samples begins at sample 1536, which is 32 ms
    // after the start.
    EXPECT_NEAR(frames[k].timeStamp, packets.TimeOf(k * c.frameSize), 1.0) << "frame " << k;
  }
}

// The last two cases end with samples still held: seven packets of 1500 make 21 frames of 480 and
// leave 420 samples, and seventeen of 256 make four frames of 1024 and leave 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, VSAudioEncoderCeltPacketingTest,
    ::testing::Values(PacketingCase{"PacketOfAFrame", 512, 512, 8},
                      // 3840-byte frames from 4096-byte packets: one frame,
                      // 256 bytes left, a second frame every 15 packets.
                      PacketingCase{"PacketSlightlyLonger", 480, 512, 32},
                      PacketingCase{"FourFramesAPacket", 256, 1024, 6},
                      PacketingCase{"LongerThanTheBuffer", 480, 1500, 7},
                      PacketingCase{"QuarterFramePackets", 1024, 256, 17}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VSAudioEncoderCeltTest, SilenceDropsWhatIsHeldAndSendsAnEmptyRecord) {
  constexpr int kRate = 48000;
  Encoding<FrameSink> encoding(Config{kRate, 480});
  ASSERT_TRUE(encoding->Init());
  StereoPackets packets(440.0, 0.5f, 0.5f, kRate, kFirstTime);
  encoding->OnDataReady(1, packets.Next(512));  // one frame, 32 samples held
  tAudioPackage* silence = packets.Silence(512);
  // Taken before the generator is used again, since a later call may reuse the package.
  const uint32_t silenceTime = silence->TimeStemp;
  encoding->OnDataReady(1, silence);
  encoding->OnDataReady(1, packets.Next(480));  // exactly one frame: nothing was kept

  const auto& frames = encoding.sink.frames;
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].bytes.size(), 0u);
  EXPECT_EQ(frames[1].timeStamp, silenceTime);
  EXPECT_GT(frames[2].bytes.size(), 0u);
  // The count of records cannot show that the held samples were dropped, because 32 kept samples
  // and 480 new ones would also complete just one frame. The time stamp can: a frame begun with
  // kept samples would carry an earlier time than sample 1024.
  EXPECT_EQ(frames[2].timeStamp, packets.TimeOf(1024)) << "the frame after silence starts with its packet";
}

// Every string in log must be found in the captured log, not just one of them.
struct InitFailureCase {
  const char* name;
  Config config;
  std::vector<std::string> log;
};

void PrintTo(const InitFailureCase& c, std::ostream* out) { *out << c.name; }

class VSAudioEncoderCeltInitTest : public ::testing::TestWithParam<InitFailureCase> {};

TEST_P(VSAudioEncoderCeltInitTest, FailsWithItsReason) {
  const InitFailureCase& c = GetParam();
  // Capturing starts before the encoder exists, so nothing Init logs is missed.
  LogCapture log;
  Encoding<FrameSink> encoding(c.config);
  EXPECT_FALSE(encoding->Init());
  for (const auto& line : c.log) EXPECT_TRUE(log.Contains(line)) << line << " in\n" << log.Text();
  // A packet to an encoder that failed goes nowhere.
  StereoPackets packets(440.0, 0.5f, 0.5f, c.config.rate, kFirstTime);
  // 4096 samples would fill at least four frames in each of these configurations, so an empty sink
  // means the packet was ignored and not merely held.
  encoding->OnDataReady(1, packets.Next(4096));
  EXPECT_TRUE(encoding.sink.frames.empty());
}

// The first case has an accepted sound format and fails only when the mode is created, so it
// expects a line from that step and one from Init. The other two are refused for their format.
INSTANTIATE_TEST_SUITE_P(
    Cases, VSAudioEncoderCeltInitTest,
    ::testing::Values(
        // 1024 samples at 32 kHz is longer than a CELT frame may be.
        InitFailureCase{"NoModeForTheFrameSize",
                        Config{32000, 1024},
                        {"CeltLoad: celt_mode_create() fail", "Init: can not init celt"}},
        InitFailureCase{"Mono", Config{48000, 512, 1, 4}, {"Init: unsupported sound format"}},
        InitFailureCase{"SixteenBitSamples", Config{48000, 512, 2, 4, 1}, {"Init: unsupported sound format"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VSAudioEncoderCeltTest, ThePacketPathAllocatesNothing) {
  // Without the hooks the counter has nothing to count, and a zero would prove nothing.
  if (!AllocationCounter::Available()) GTEST_SKIP() << "needs AddressSanitizer's allocator hooks";
  Encoding<CountingSink> encoding(Config{48000, 480});
  ASSERT_TRUE(encoding->Init());
  StereoPackets packets(1000.0, 0.5f, 0.5f, 48000, kFirstTime);
  encoding->OnDataReady(1, packets.Next(1500));  // the packet buffers reach their size
  AllocationCounter counter;
  counter.Arm();
  // Even rounds send 100 samples and odd ones 1500, so both part frames and several frames at once
  // are covered without exceeding the size already reached. The generator runs while the counter
  // is armed, so its allocations would count as well.
  for (int i = 0; i < 50; ++i) encoding->OnDataReady(1, packets.Next(i % 2 ? 1500 : 100));
  EXPECT_EQ(counter.Disarm(), 0);
  // Shows that the armed loop really encoded: 41500 samples in all make 86 frames.
  EXPECT_GT(encoding.sink.frames.load(), 50);
}

// The producer deletes the encoder while the sound thread may be inside
// it; the deletion waits for that packet and no packet reaches it after.
// (AddressSanitizer reports the use after free that this would otherwise be.)
TEST(VSAudioEncoderCeltTest, StopWaitsForThePacketBeingEncoded) {
  // Repeated because each round may catch the sound thread at a different point in a packet.
  for (int round = 0; round < 20; ++round) {
    sigslot::signal<int, void*> reader;
    CountingSink sink;
    VSAudioEncoderCelt* encoder = MakeEncoder(Config{48000, 256});
    // Asserted before the thread starts. Further down only EXPECT is used, since returning early
    // with a joinable thread would terminate the program.
    ASSERT_TRUE(encoder->Init());
    reader.connect(encoder, &VSAudioEncoderCelt::OnDataReady);
    encoder->SignalDataReady.connect(&sink, &CountingSink::OnFrame);
    std::atomic<bool> running{true};
    std::thread soundThread([&] {
      StereoPackets packets(1000.0, 0.5f, 0.5f, 48000, kFirstTime);
      packets.Next(2048);
      while (running.load()) reader(1, packets.Next(2048));
    });
    // Each packet holds eight frames, so the wait ends once a packet's worth has been encoded
    // while the thread goes on feeding. The deadline turns a stuck thread into a failure instead
    // of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink.frames.load() < 8 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_GE(sink.frames.load(), 8) << "the sound thread encoded nothing";
    encoder->Stop(true);
    const int framesAtStop = sink.frames.load();
    // Cleared only after the count is taken, so the thread can go on signalling once the encoder
    // is gone. A packet that still got through would raise the count compared after the join.
    running = false;
    soundThread.join();
    EXPECT_EQ(sink.frames.load(), framesAtStop) << "a packet reached the encoder after Stop";
  }
}

// Create returns an untyped pointer, so it is first cast to the base class VSAudioEncoder and only
// then tested for the concrete type. Stop(true) disposes of each encoder made.
TEST(AudioEncoderCeltFactoryTest, MakesTheEncoderByItsNameOnly) {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  auto* encoder = static_cast<VSAudioEncoder*>(registry->Create("VideoStream_Encoder_Audio_Celt"));
  ASSERT_NE(encoder, nullptr);
  EXPECT_NE(dynamic_cast<VSAudioEncoderCelt*>(encoder), nullptr);
  encoder->Stop(true);
  // Only the presence of a default encoder is checked here, not its class.
  auto* byType = static_cast<VSAudioEncoder*>(registry->Create(FacilityType_AudioEncoder));
  ASSERT_NE(byType, nullptr) << "the default encoder of type 6";
  byType->Stop(true);
}

}  // namespace
