/*
 * Runs numbered pictures and a few sound payloads through a real encoder and gate, over loopback
 * sockets, into an emulated receiver, then judges the result from the files that receiver wrote.
 * Each test posts its options first, because Stream builds the encoder and the gate afresh on each
 * call. Stream returns with the receiver stopped, and only then are the files probed or read. The
 * options travel through a process-wide notification manager, so they outlast a test and are put
 * back after it.
 */
#include "QVVideoStream/VideoStreamProducer/VSStreamingGate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/LanDomain/QVLanStreamHub.h"
#include "QVPlayer/QVStream.h"
#include "QVVideoStream/VideoStreamProducer/StreamingGateConfiguration.h"
#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264Configuration.h"
#include "base/SocketAddress.h"
#include "common/NotificationManager.h"
#include "tests/QVVideoStream/VideoStreamProducer/BuildContext.h"
#include "tests/QVVideoStream/VideoStreamProducer/EncoderHarness.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/H264Probe.h"
#include "tests/support/LoopbackEmulator.h"

namespace {

// 32 hex digits, so a 16-byte key. The gate and the receiver are given the same text.
constexpr const char* kKeyHex = "2b7e151628aed2a6abf7158809cf4f3c";
// The tests spell the expected sizes out as "320,240" and "160,120", so those strings change along
// with these two numbers.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// search or comparison in the test.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The receiver emulator on loopback with the picture and sound streams,
// started with the given options.
class Receiver : public qvtest::LoopbackEmulator {
 public:
  explicit Receiver(const std::vector<std::string>& options)
      : qvtest::LoopbackEmulator(std::string(QV_SOURCE_DIR) + "/tools/receiver-emulator/receiver_emulator.py",
                                 WithStreams(options)) {}
  // Offsets count from the emulator's base port; Stream uses 1 for the picture stream and 2 for
  // the sound stream.
  talk_base::SocketAddress Address(int offset) const { return talk_base::SocketAddress("127.0.0.1", port() + offset); }

 private:
  // The mask 0x83 is 0x80 + 0x02 + 0x01, which covers the ids 128 and 2 that Stream requests. The
  // vector is taken by value, so the caller's options stay as they were.
  static std::vector<std::string> WithStreams(std::vector<std::string> options) {
    options.insert(options.begin(), {"--stream-mask", "0x83"});
    return options;
  }
};

// A BGRA picture whose content moves with its number.
std::vector<uint8_t> Picture(int number) {
  // Rows are packed without padding: 320 * 240 * 4 = 307200 bytes.
  std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* pixel = &bgra[(static_cast<size_t>(y) * kWidth + x) * 4];
      // The casts wrap modulo 256: at x = 255 in picture 1 the sum 259 is stored as 3. Blue and
      // red depend on the number, while green is the same in each picture.
      pixel[0] = static_cast<uint8_t>(x + number * 4);
      pixel[1] = static_cast<uint8_t>(y * 2);
      pixel[2] = static_cast<uint8_t>((x ^ y) + number);
      pixel[3] = 0xFF;
    }
  }
  return bgra;
}

// Filter, encoder and gate wired as the producer wires them, writing to the
// receiver's streams; the test plays the video reader.
class GatePipelineTest : public ::testing::Test {
 protected:
  // Also runs after a failed assertion, so a test that posts nothing does not inherit the threads,
  // tagged form or key of the one before.
  void TearDown() override {
    QVObjMap encoderDefaults = VSVideoEncoderx264Configuration::PlayerDefaults();
    NotificationManager::Instance()->PostNotification(VSVideoEncoderx264Configuration::kPlayerSet, encoderDefaults);
    PostOption(StreamingGateConfiguration::kPaceControlMode, QVObj(uint32_t{0}));
    PostOption(StreamingGateConfiguration::kEncryption, QVObj(false));
    PostOption(StreamingGateConfiguration::kKey, QVObj(""));
  }

  // Sends `pictures` pictures through the pipeline to `receiver`, and the
  // sound payloads with their time stamps.
  void Stream(Receiver* receiver, int pictures, const std::vector<std::pair<std::string, uint32_t>>& sounds = {}) {
    // The ports are of use only once the emulator reports that it has started. A failed ASSERT
    // here leaves only Stream; the calling test goes on to its own checks.
    ASSERT_TRUE(receiver->WaitForEvent("started"));
    // This thread was not started by talk_base, so it is given its Thread object before the hub
    // opens connections.
    talk_base::ThreadManager::WrapCurrentThread();
    QVLanStreamHub hub;
    int error = 0;
    ASSERT_NE(hub.RequestConnectedStream(128, receiver->Address(1), &error), nullptr);
    ASSERT_NE(hub.RequestConnectedStream(2, receiver->Address(2), &error), nullptr);
    EncoderHarness harness(1);
    // Must match what Picture builds: Feed is handed a bare pointer, with no length to check
    // against.
    harness.board().m_pFeatureBoard->m_Width = kWidth;
    harness.board().m_pFeatureBoard->m_Height = kHeight;
    harness.board().m_pFeatureBoard->m_bLipSync = false;
    ASSERT_TRUE(harness.Init(""));
    VSStreamingGate gate;
    ASSERT_TRUE(gate.Init(true, true));
    gate.SetStreamHub(&hub);
    // These two connections close the loop: the gate's reconfigurations go to the encoder, and the
    // encoder's output comes back to the gate. Both are made before Start, so the first output
    // already has a listener.
    gate.SignalReconfig.connect(harness.encoder(), &VSVideoEncoderx264::OnReconfig);
    harness.encoder()->SignalDataReady.connect(&gate, &VSStreamingGate::OnDataReady);
    harness.Start();
    tAudioClientSetting setting{48000, 16, 512};
    gate.OnAudioConfig(&setting);
    for (const auto& sound : sounds) {
      // The frame only points at the caller's bytes, which stay alive in `sounds` throughout the
      // call.
      tEncodedAudioFrame frame{static_cast<uint32_t>(sound.first.size()), sound.second,
                               reinterpret_cast<const uint8_t*>(sound.first.data())};
      gate.OnDataReady(kVSKind_Sound, &frame);
    }
    // Works in lockstep: pass the gate, feed one picture, wait until the total output count
    // reaches i + 1. That keeps a size change tied to a known picture, and it relies on the
    // encoder giving one output per picture without holding any back.
    for (int i = 0; i < pictures; ++i) {
      ASSERT_TRUE(gate.PaceControl());
      const std::vector<uint8_t> picture = Picture(i);
      ASSERT_TRUE(harness.Feed(picture.data()));
      ASSERT_TRUE(harness.WaitForOutputs(i + 1));
    }
    harness.Stop();
    // Let the receiver take what is on the wire before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Closed only after the encoder side has stopped, since the gate writes to these streams.
    hub.CloseAll();
    receiver->Stop();
  }

  // Width x height of every decoded frame, one line each.
  static std::vector<std::string> DecodedFrames(const std::string& path) {
    // Asking for frame entries makes ffprobe decode, so the count is of decoded pictures and not
    // of packets. The path sits in single quotes for the shell and must not contain one itself.
    std::istringstream lines(
        qvtest::CommandOutput("ffprobe -v error -select_streams v:0 -show_entries frame=width,height -of csv=p=0 '" + path + "'"));
    std::vector<std::string> frames;
    for (std::string line; std::getline(lines, line);) {
      while (!line.empty() && line.back() == ',') line.pop_back();  // empty side-data columns
      if (!line.empty()) frames.push_back(line);
    }
    return frames;
  }
};

// No sounds are sent here, so the 48000 in the audio file can only come from the OnAudioConfig
// call.
TEST_F(GatePipelineTest, EveryPictureDecodesAtTheAskedSize) {
  Receiver receiver({});
  Stream(&receiver, 10);
  const std::vector<std::string> frames = DecodedFrames(receiver.File("video.h264"));
  ASSERT_EQ(frames.size(), 10u);
  for (const std::string& frame : frames) EXPECT_EQ(frame, "320,240");
  EXPECT_NE(ReadFile(receiver.File("audio-config.json")).find("48000"), std::string::npos);
}

// The stream as the receiver takes it when each picture is encoded by
// several threads, one slice each: it decodes, and it says what colours the
// pictures are in.
TEST_F(GatePipelineTest, SlicedThreadPicturesDecodeWithTheirColourDescription) {
  constexpr int kThreads = 3;
  // Starts from the full default map and replaces two entries; the flags are overwritten, not
  // combined with the default ones.
  QVObjMap threads = VSVideoEncoderx264Configuration::PlayerDefaults();
  threads[VSVideoEncoderx264Configuration::kFlags] = QVObj(uint32_t{kX264Flag_Threads});
  threads["QV_VS_VideoEncoder_Option_nThread"] = QVObj(int32_t{kThreads});
  NotificationManager::Instance()->PostNotification(VSVideoEncoderx264Configuration::kPlayerSet, threads);
  Receiver receiver({});
  Stream(&receiver, 8);
  const std::string video = receiver.File("video.h264");
  const std::vector<std::string> frames = DecodedFrames(video);
  ASSERT_EQ(frames.size(), 8u);
  for (const std::string& frame : frames) EXPECT_EQ(frame, "320,240");
  const std::string bytes = ReadFile(video);
  // One slice per thread and picture: 8 * 3 = 24.
  EXPECT_EQ(qvtest::CountSlices(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 8 * kThreads);
  const qvtest::ColourDescription colours = qvtest::ProbeColourDescription(video);
  EXPECT_EQ(colours.range, "tv");
  EXPECT_EQ(colours.matrix, "smpte170m");
  EXPECT_EQ(colours.primaries, "smpte170m");
  EXPECT_EQ(colours.transfer, "smpte170m");
}

TEST_F(GatePipelineTest, APaceWordAskingForHalfSizeGivesTheSmallerPicture) {
  // The third picture waits for the word sent after the second.
  Receiver receiver({"--pace-words", "0x66180000,0x66180000,0x66180013"});
  Stream(&receiver, 6);
  const std::vector<std::string> frames = DecodedFrames(receiver.File("video.h264"));
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames[0], "320,240");
  EXPECT_EQ(frames[1], "320,240");
  // 0x66180013 is the half-size word: 320 / 2 = 160 and 240 / 2 = 120. The size then holds to the
  // last picture, though the list names no further word.
  for (size_t i = 2; i < frames.size(); ++i) EXPECT_EQ(frames[i], "160,120");
}

TEST_F(GatePipelineTest, TheTaggedFormCarriesTheLengthInTheLow24Bits) {
  // The gate's mode and the receiver's --video-form describe the same framing and have to be
  // changed together.
  PostOption(StreamingGateConfiguration::kPaceControlMode, QVObj(uint32_t{1}));
  Receiver receiver({"--video-form", "tagged"});
  Stream(&receiver, 5);
  EXPECT_EQ(DecodedFrames(receiver.File("video.h264")).size(), 5u);
  // Matches the exact JSON text, including the space after the colon.
  EXPECT_NE(ReadFile(receiver.File("events.jsonl")).find("\"tagged\": true"), std::string::npos);
}

TEST_F(GatePipelineTest, EncipheredPayloadsDecipherToTheSameBytes) {
  PostOption(StreamingGateConfiguration::kEncryption, QVObj(true));
  PostOption(StreamingGateConfiguration::kKey, QVObj(kKeyHex));
  Receiver receiver({"--aes-key", kKeyHex, "--iv-rule", "brx-crypto"});
  // 43 bytes, two whole 16-byte AES blocks and 11 bytes over, while the second payload is shorter
  // than one block. Comparing with the plain concatenation shows that neither length changed and
  // no padding was left in.
  const std::string first = "first sound frame, more than one block long";
  const std::string second = "second";
  Stream(&receiver, 5, {{first, 5000}, {second, 5020}});
  EXPECT_EQ(DecodedFrames(receiver.File("video.h264")).size(), 5u);
  EXPECT_EQ(ReadFile(receiver.File("audio.bin")), first + second);
}

}  // namespace
