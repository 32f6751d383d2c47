/*
 * Drives a VSStreamingGate over scripted streams and checks both directions: pace words read from
 * the video stream turn into reconfiguration signals, and pictures, sounds and the audio
 * configuration turn into bytes written to the streams. The fixture connects to the gate's signals
 * and records them, so a case scripts reads or sends data, then compares the recorded signals and
 * the written bytes. Options travel by notification and outlive a gate, so cases post them before
 * MakeGate and TearDown sets them back. A fresh stream goes into m_Video or m_Audio before
 * MakeGate, which hands both to the hub.
 */
#include "QVVideoStream/VideoStreamProducer/VSStreamingGate.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/StreamingGateConfiguration.h"
#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"
#include "common/QVSocket/QVUtilities.h"
#include "tests/QVVideoStream/VideoStreamProducer/BuildContext.h"
#include "tests/QVVideoStream/VideoStreamProducer/ScriptedStream.h"

using talk_base::SR_BLOCK;
using talk_base::SR_EOS;
using talk_base::SR_ERROR;
using talk_base::SR_SUCCESS;

namespace {

// 32 hexadecimal digits, so 16 bytes. The encryption cases post this text as the option and
// Decipher parses the same text, so both sides share one key.
constexpr const char* kGateKey128Hex = "2b7e151628aed2a6abf7158809cf4f3c";

// Lowest byte first whatever the host's byte order: 0x66180013 becomes 13 00 18 66.
std::vector<uint8_t> Word(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// The inverse of Word. The caller must have checked that four bytes exist from `at` on. The top
// byte is widened to unsigned before the shift, because a value of 0x80 or more shifted by 24
// would not fit an int.
uint32_t ReadWord(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The receiver's IV, computed here from the rule in brx_crypto.h, not
// through the library.
std::vector<uint8_t> ReceiverIV(uint32_t timeStamp, uint32_t length) {
  // The label goes in without a terminating zero, so 15 label bytes, 4 of time stamp and 4 of
  // length make 23 hashed bytes.
  std::vector<uint8_t> input = {'b', 'r', 'x', '_', 'c', 'r', 'y', 'p', 't', 'o', ' ', 'I', 'V', ' ', '1'};
  const std::vector<uint8_t> ts = Word(timeStamp), len = Word(length);
  input.insert(input.end(), ts.begin(), ts.end());
  input.insert(input.end(), len.begin(), len.end());
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(input.data(), input.size(), digest);
  // The digest has 32 bytes; its first 16 fill the one AES block that an IV needs.
  return std::vector<uint8_t>(digest, digest + 16);
}

// CFB turns the block cipher into a byte stream: the clear text is as long as the payload, there
// is no padding, and so no final call is needed to flush a last block.
std::vector<uint8_t> Decipher(const std::vector<uint8_t>& payload, const std::vector<uint8_t>& iv) {
  std::vector<uint8_t> key(16);
  // Two digits give one byte, for example "2b" gives 0x2b. The explicit length 2 keeps stoi from
  // reading on into the following digits.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(std::stoi(std::string(kGateKey128Hex + 2 * i, 2), nullptr, 16));
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> clear(payload.size());
  int written = 0;
  EVP_DecryptInit_ex(context, EVP_aes_128_cfb128(), nullptr, key.data(), iv.data());
  EVP_DecryptUpdate(context, clear.data(), &written, payload.data(), static_cast<int>(payload.size()));
  EVP_CIPHER_CTX_free(context);
  return clear;
}

// The part of a tVideoConfig that the cases compare, copied out during the signal so that nothing
// depends on how long the gate's record lives.
struct Reconfig {
  uint32_t kind;
  uint32_t width;
  uint32_t height;
  bool operator==(const Reconfig& other) const {
    return kind == other.kind && width == other.width && height == other.height;
  }
};

// Lets a failed comparison of two lists print readable entries, such as {kind 3, 640x360}.
std::ostream& operator<<(std::ostream& out, const Reconfig& r) {
  return out << "{kind " << r.kind << ", " << r.width << "x" << r.height << "}";
}

class GateTest : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  // The hub owns the streams from the start, also those a case replaces.
  GateTest() {
    m_Hub.Add(128, m_Video);
    m_Hub.Add(2, m_Audio);
  }
  // Runs while the gate of the last case still exists. Without it an encryption or mode setting
  // would reach the gates of later tests.
  void TearDown() override {
    PostOption(StreamingGateConfiguration::kPaceControlMode, QVObj(uint32_t{0}));
    PostOption(StreamingGateConfiguration::kEncryption, QVObj(false));
    PostOption(StreamingGateConfiguration::kKey, QVObj(""));
  }

  // A gate on scripted video, audio and pace streams (the pace words come on
  // the first video sub-stream, as on the LAN).
  void MakeGate(unsigned width = 1280, unsigned height = 720) {
    // The gate goes before its context, and the old context goes before a new one is built.
    // Assigning from make_unique alone would construct the second context while the first was
    // still alive.
    m_Gate.reset();
    m_Context.reset();
    m_Context = std::make_unique<BuildContext>(width, height);
    m_Gate = std::make_unique<VSStreamingGate>();
    ASSERT_TRUE(m_Gate->Init(true, true));
    m_Hub.Add(128, m_Video);
    m_Hub.Add(2, m_Audio);
    m_Gate->SetStreamHub(&m_Hub);
    m_Gate->SignalReconfig.connect(this, &GateTest::OnReconfig);
    m_Gate->SignalStateChanged.connect(this, &GateTest::OnState);
  }
  void OnReconfig(tVideoConfig* config) { m_Reconfigs.push_back({config->kind, config->dstWidth, config->dstHeight}); }
  void OnState(void*, int code) {
    if (code == kState_Exiting) ++m_Exits;
  }

  // The size word is passed apart from the payload, so that a case can put a tag in its top byte
  // or announce fewer bytes than the vector holds.
  void SendPicture(const std::vector<uint8_t>& payload, uint32_t sizeWord) {
    tEncodedStripe stripe{0, sizeWord, payload.data(), 1};
    m_Gate->OnDataReady(kVSKind_Picture, &stripe);
  }
  void SendSound(const std::vector<uint8_t>& payload, uint32_t timeStamp) {
    tEncodedAudioFrame frame{static_cast<uint32_t>(payload.size()), timeStamp, payload.data()};
    m_Gate->OnDataReady(kVSKind_Sound, &frame);
  }

  ScriptedStreamHub m_Hub;
  ScriptedStream* m_Video = new ScriptedStream;
  ScriptedStream* m_Audio = new ScriptedStream;
  // Declared before m_Gate, so the gate is destroyed first, while its context and the hub still
  // exist.
  std::unique_ptr<BuildContext> m_Context;
  std::unique_ptr<VSStreamingGate> m_Gate;
  std::vector<Reconfig> m_Reconfigs;
  int m_Exits = 0;
};

TEST_F(GateTest, PaceWordsGiveTheReconfigurations) {
  struct Case {
    const char* name;
    unsigned width, height;
    std::vector<uint32_t> words;
    std::vector<Reconfig> expected;
  };
  // Kind 1 opens and kind 3 releases and opens. The low byte picks the scale: 0x11 full size, 0x12
  // one and a half, 0x13 half. For 1366x768 at 1.5 the width 910.67 becomes 910 and the height is
  // exactly 512.
  const Case cases[] = {
      {"the first picture opens the encoders", 1280, 720, {0x66180000, 0x66180000}, {{1, 1280, 720}}},
      {"a first word that scales releases and opens", 1280, 720, {0x66180013}, {{3, 640, 360}}},
      {"one and a half truncates and keeps even", 1366, 768, {0x66180000, 0x66180012}, {{1, 1366, 768}, {3, 910, 512}}},
      {"half, then full size again", 1280, 720, {0x66180000, 0x66180013, 0x66180011},
       {{1, 1280, 720}, {3, 640, 360}, {3, 1280, 720}}},
      {"ignored and below-table words change nothing", 1280, 720, {0x66180000, 0xDEADBEAF, 0x66180005, 0x00001866},
       {{1, 1280, 720}}},
      {"a word above the table applies the scale again", 1280, 720, {0x66180013, 0x66180020},
       {{3, 640, 360}, {3, 640, 360}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Reconfigs.clear();
    // A new stream for each case, so that no scripted read or write count carries over. The hub
    // owns the previous one, hence no delete here.
    m_Video = new ScriptedStream;
    MakeGate(c.width, c.height);
    for (uint32_t word : c.words) m_Video->AddRead(SR_SUCCESS, Word(word));
    // One call consumes one word, and a word that changes nothing must still return true, because
    // false means the end of the run.
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_TRUE(m_Gate->PaceControl());
    EXPECT_EQ(m_Reconfigs, c.expected);
  }
}

TEST_F(GateTest, HeadingFramesGoOutBeforeTheFirstWordIsRead) {
  MakeGate();
  // Set after MakeGate, since that builds a new context with its own feature record.
  m_Context->feature.m_bHeadingVideoFrame = true;
  m_Video->AddRead(SR_SUCCESS, Word(0x66180013));
  EXPECT_TRUE(m_Gate->PaceControl());
  EXPECT_TRUE(m_Gate->PaceControl());
  EXPECT_EQ(m_Video->Reads(), 0);
  EXPECT_TRUE(m_Gate->PaceControl());
  EXPECT_EQ(m_Video->Reads(), 1);
  // The opening at full size came from the heading frames, so the scaling word finds open encoders
  // and adds a release and open of its own.
  EXPECT_EQ(m_Reconfigs, (std::vector<Reconfig>{{1, 1280, 720}, {3, 640, 360}}));
}

TEST_F(GateTest, AWordCutShortIsCompletedByTheNextRead) {
  MakeGate();
  const std::vector<uint8_t> word = Word(0x66180013);
  // The word arrives lowest byte first, so this read delivers 13 00 and the next one 18 66. The
  // gate has to keep the first half between two calls.
  m_Video->AddRead(SR_BLOCK, {word[0], word[1]});
  m_Video->AddRead(SR_SUCCESS, {word[2], word[3]});
  m_Video->AddRead(SR_SUCCESS, Word(0x66180011));
  EXPECT_TRUE(m_Gate->PaceControl());  // woken with half a word: no change yet
  EXPECT_TRUE(m_Gate->PaceControl());
  EXPECT_TRUE(m_Gate->PaceControl());
  // The opening at 1280x720 appears although no word asked for full size at that point; a whole
  // first word 0x66180013 gives just {3, 640, 360}, as in the table above. The last entry shows
  // that the split word left the following one correctly aligned.
  EXPECT_EQ(m_Reconfigs, (std::vector<Reconfig>{{1, 1280, 720}, {3, 640, 360}, {3, 1280, 720}}));
}

TEST_F(GateTest, TheEndOfThePaceStreamEndsTheRun) {
  for (talk_base::StreamResult result : {SR_EOS, SR_ERROR}) {
    SCOPED_TRACE(result);
    m_Video = new ScriptedStream;
    MakeGate();
    m_Video->AddRead(SR_SUCCESS, Word(0x66180000));
    // Two bytes come along with the end of the stream; half a word must not be taken for a pace
    // word or keep the loop going.
    m_Video->AddRead(result, {0x00, 0x00});
    EXPECT_TRUE(m_Gate->PaceControl());
    EXPECT_FALSE(m_Gate->PaceControl());
  }
}

TEST_F(GateTest, PictureFramesCarryLengthAndAnEvenClock) {
  struct Case {
    const char* name;
    uint32_t mode;
    uint32_t sizeWord;
    size_t payloadLength;
  };
  // In tagged mode 0x7F000003 announces 3 payload bytes, so 11 bytes are written, while the header
  // word keeps its 0x7F. In plain mode the whole word is the length.
  const Case cases[] = {
      {"plain", 0, 5, 5},
      {"an empty picture is a bare header", 0, 0, 0},
      {"tagged: the low 24 bits are the length, the top byte passes", 1, 0x7F000003, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostOption(StreamingGateConfiguration::kPaceControlMode, QVObj(c.mode));
    m_Video = new ScriptedStream;
    MakeGate();
    const std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
    const int32_t before = GetTimeMs();
    SendPicture(payload, c.sizeWord);
    const std::vector<uint8_t> written = m_Video->Written();
    ASSERT_EQ(written.size(), 8 + c.payloadLength);
    // Header and payload leave in a single write.
    EXPECT_EQ(m_Video->Writes(), 1);
    EXPECT_EQ(ReadWord(written, 0), c.sizeWord);
    const uint32_t stamp = ReadWord(written, 4);
    EXPECT_EQ(stamp & 1u, 0u);
    // The stamp has its low bit cleared, so the clock value taken before the call is rounded down
    // the same way before the two are compared.
    EXPECT_LE(TimeDiffMs(static_cast<int32_t>(stamp), before & ~1), 1000);
    EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + static_cast<long>(c.payloadLength), written.begin() + 8));
  }
}

TEST_F(GateTest, APictureWriteThatTimesOutEndsTheRunAndTheSubStream) {
  MakeGate();
  const std::vector<uint8_t> payload(100, 7);
  // With SR_BLOCK the scripted stream takes half of the frame of 8 + 100 bytes, which is where the
  // 54 below comes from.
  m_Video->FailWrites(SR_BLOCK);
  SendPicture(payload, 100);
  EXPECT_EQ(m_Exits, 1);
  // The stream would accept data again, so a second write, if one came, would show up in the
  // counts below.
  m_Video->FailWrites(SR_SUCCESS);
  SendPicture(payload, 100);
  // Only the half frame of the first write: nothing after it would frame.
  EXPECT_EQ(m_Video->Written().size(), 54u);
  EXPECT_EQ(m_Video->Writes(), 1);
}

// Unlike a timed-out write, an error does not shut the sub-stream: both pictures reach Write, yet
// the exit is signalled once.
TEST_F(GateTest, APictureWriteErrorReportsOnceAndLaterPicturesAreTried) {
  MakeGate();
  const std::vector<uint8_t> payload(10, 7);
  m_Video->FailWrites(SR_ERROR);
  SendPicture(payload, 10);
  SendPicture(payload, 10);
  EXPECT_EQ(m_Exits, 1);
  EXPECT_EQ(m_Video->Writes(), 2);
}

TEST_F(GateTest, SoundTimeStamps) {
  struct Case {
    const char* name;
    bool lipSync;
    std::vector<uint32_t> stamps;
    std::vector<uint32_t> expected;
  };
  // The base is the first stamp that is not 0, since 0 stands for "no base yet". With 0, 300, 320
  // the first frame goes out as 0, then 300 becomes the base and gives 0, and 320 gives 20.
  const Case cases[] = {
      {"rebased on the first frame", false, {5000, 5020, 5040}, {0, 20, 40}},
      {"a first stamp of 0 leaves the base unset", false, {0, 300, 320}, {0, 0, 20}},
      {"as captured with lip sync", true, {5000, 5020}, {5000, 5020}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Audio = new ScriptedStream;
    MakeGate();
    m_Context->feature.m_bLipSync = c.lipSync;
    for (uint32_t stamp : c.stamps) SendSound({9, 8, 7}, stamp);
    const std::vector<uint8_t> written = m_Audio->Written();
    // Each frame is 8 header bytes and 3 of sound, hence the step of 11.
    ASSERT_EQ(written.size(), c.stamps.size() * 11);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(ReadWord(written, i * 11), 3u);
      EXPECT_EQ(ReadWord(written, i * 11 + 4), c.expected[i]);
    }
  }
}

// A sound frame must hold 1 to 10000 bytes. Anything outside is dropped without a write and
// without ending the run.
TEST_F(GateTest, SoundFramesThatCannotGoAreDropped) {
  MakeGate();
  SendSound({}, 5000);
  SendSound(std::vector<uint8_t>(10001, 1), 5000);
  EXPECT_EQ(m_Audio->Writes(), 0);
  SendSound(std::vector<uint8_t>(10000, 1), 5000);
  EXPECT_EQ(m_Audio->Writes(), 1);
  m_Audio->FailWrites(SR_ERROR);
  SendSound({1}, 5020);  // a sound error does not end the run
  EXPECT_EQ(m_Exits, 0);
}

TEST_F(GateTest, TheAudioConfigurationIsEightBigEndianBytes) {
  MakeGate();
  tAudioClientSetting setting{48000, 16, 512};
  m_Gate->OnAudioConfig(&setting);
  // 48000 is 0x0000BB80 in four bytes, 16 is 0x0010 and 512 is 0x0200 in two each. No header
  // precedes them, and the byte order is the reverse of the frame headers'.
  EXPECT_EQ(m_Audio->Written(), (std::vector<uint8_t>{0x00, 0x00, 0xBB, 0x80, 0x00, 0x10, 0x02, 0x00}));
  EXPECT_EQ(setting.samplesPerSec, 48000);  // the caller's record is left alone
  // A failed configuration ends the run, where a failed sound frame does not.
  m_Audio->FailWrites(SR_ERROR);
  m_Gate->OnAudioConfig(&setting);
  EXPECT_EQ(m_Exits, 1);
}

TEST_F(GateTest, EncryptionThatCannotWorkFailsTheSetUp) {
  struct Case {
    const char* name;
    std::string key;
    std::string ivLibrary;  // empty: the one beside the executable
    bool initialises;
  };
  // The rejected keys fail for different reasons: one has a final g, the other decodes cleanly to
  // 24 bytes, a length AES knows but the gate refuses.
  const Case cases[] = {
      {"a usable key and IV library", kGateKey128Hex, "", true},
      {"no key", "", "", false},
      {"a key that is not hexadecimal", "2b7e151628aed2a6abf7158809cf4f3g", "", false},
      {"a 24-byte key", std::string(kGateKey128Hex) + "0011223344556677", "", false},
      {"no IV library", kGateKey128Hex, "/nonexistent/libbrx_crypto.so", false},
      {"an IV library without the entry point", kGateKey128Hex, BRX_CRYPTO_WITHOUT_SYMBOL, false},
  };
  // Takes the place of MakeGate's context, because MakeGate asserts that Init succeeds and most
  // cases here expect the opposite.
  BuildContext context;
  PostOption(StreamingGateConfiguration::kEncryption, QVObj(true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostOption(StreamingGateConfiguration::kKey, QVObj(c.key));
    VSStreamingGate gate = c.ivLibrary.empty() ? VSStreamingGate() : VSStreamingGate(c.ivLibrary);
    EXPECT_EQ(gate.Init(true, true), c.initialises);
  }
}

TEST_F(GateTest, EncipheredFramesDecipherWithTheIVOfTheirHeader) {
  PostOption(StreamingGateConfiguration::kEncryption, QVObj(true));
  PostOption(StreamingGateConfiguration::kKey, QVObj(kGateKey128Hex));
  MakeGate();
  m_Context->feature.m_bLipSync = false;
  // 20 bytes, more than one 16-byte cipher block and not a multiple of it, while the sound below
  // stays under one block. Both must come out at their original length.
  const std::vector<uint8_t> picture = {'p', 'i', 'c', 't', 'u', 'r', 'e', ' ', 'b', 'y', 't', 'e', 's', '!',
                                        '!', '!', '!', '!', '!', '!'};
  const std::vector<uint8_t> sound = {'s', 'o', 'u', 'n', 'd'};
  SendPicture(picture, static_cast<uint32_t>(picture.size()));
  SendSound(sound, 5000);
  SendSound(sound, 5020);

  const std::vector<uint8_t> video = m_Video->Written();
  ASSERT_EQ(video.size(), 8 + picture.size());
  const std::vector<uint8_t> videoPayload(video.begin() + 8, video.end());
  EXPECT_NE(videoPayload, picture);
  // The IV is derived from the stamp and length read back from the header, as a receiver would do
  // it, so this fails if the gate enciphers with other values than it sends.
  EXPECT_EQ(Decipher(videoPayload, ReceiverIV(ReadWord(video, 4), ReadWord(video, 0))), picture);

  const std::vector<uint8_t> audio = m_Audio->Written();
  ASSERT_EQ(audio.size(), 2 * 13u);
  for (size_t frame = 0; frame < 2; ++frame) {
    const size_t at = frame * 13;
    const std::vector<uint8_t> payload(audio.begin() + static_cast<long>(at) + 8, audio.begin() + static_cast<long>(at) + 13);
    // The rebased stamps are 0 and 20, and those enter the IV, not the captured 5000 and 5020. The
    // same sound therefore gets a different IV in each frame.
    EXPECT_EQ(ReadWord(audio, at + 4), frame * 20);
    EXPECT_EQ(Decipher(payload, ReceiverIV(ReadWord(audio, at + 4), 5)), sound);
  }
}

TEST_F(GateTest, TheTaggedFormIsNeverEnciphered) {
  // Encryption is on with a usable key, so the mode alone is what leaves the payload in clear.
  PostOption(StreamingGateConfiguration::kPaceControlMode, QVObj(uint32_t{1}));
  PostOption(StreamingGateConfiguration::kEncryption, QVObj(true));
  PostOption(StreamingGateConfiguration::kKey, QVObj(kGateKey128Hex));
  MakeGate();
  const std::vector<uint8_t> picture = {1, 2, 3, 4};
  SendPicture(picture, 4);
  const std::vector<uint8_t> video = m_Video->Written();
  EXPECT_EQ(std::vector<uint8_t>(video.begin() + 8, video.end()), picture);
}

TEST_F(GateTest, StopWakesThePaceReadAndSendsNothingMore) {
  MakeGate();
  m_Gate->Stop();
  // The pace words come on the video stream, so closing it is what ends a pending read.
  EXPECT_TRUE(m_Video->Closed());
  EXPECT_FALSE(m_Gate->PaceControl());
  SendPicture({1, 2}, 2);
  SendSound({1, 2}, 10);
  EXPECT_EQ(m_Video->Writes() + m_Audio->Writes(), 0);
  // A requested stop is not reported as an exit; that signal is kept for failures.
  EXPECT_EQ(m_Exits, 0);
}

}  // namespace
