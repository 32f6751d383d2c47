// The transport stream muxer: the time line it stamps packets on, the live
// writer's blocks taken apart by a small reader of the transport stream
// layout, and its set-up. ffmpeg reads whole files in the integration test.
#include "QVVideoStream/VideoStreamProducer/VSMuxerffmpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/AdtsHeader.h"
#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSMuxTimeline.h"
#include "QVVideoStream/VideoStreamProducer/VSMuxTransmitterffmpeg.h"
#include "QVVideoStream/VideoStreamProducer/VSMuxTransmitterffmpegConfiguration.h"
#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "tests/QVVideoStream/VideoStreamProducer/VSMuxerTsReader.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

constexpr int64_t kMs = 1000000;  // nanoseconds
constexpr int64_t kSecond = 1000 * kMs;
constexpr int kSoundRate = 48000;
constexpr int kSoundFrame = 1024;
constexpr int64_t kSoundStep = 1920;  // ticks of one sound frame at 48 kHz

// ---- The time line -------------------------------------------------------

TEST(VSMuxerTimeline, SoundFramesFollowByTheAacFrameLength) {
  VSMuxTimeline timeline(kSoundRate, kSoundFrame);
  EXPECT_EQ(timeline.SoundStep(), kSoundStep);
  const int64_t expected[] = {0, 1920, 3840, 5760};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(timeline.NextSound(k * 64 * kMs / 3), expected[k]) << k;
}

// 1024 samples at 44.1 kHz are 2089.8 ticks: frame 999 is at
// 999 * 1024 * 90000 / 44100 = 2087706.1, where whole steps would have
// drifted to 999 * 2089 = 2086911.
TEST(VSMuxerTimeline, SoundTimeDoesNotDriftByTruncatedSteps) {
  VSMuxTimeline timeline(44100, kSoundFrame);
  int64_t last = -1;
  for (int k = 0; k < 1000; ++k) last = timeline.NextSound(k * 1024 * 1000000000LL / 44100);
  EXPECT_EQ(last, 2087706);
}

// One packet for the time line: a sound frame, or a picture of a stream.
struct Arrival {
  int64_t ns;
  int stream;  // -1: sound
};

// Pictures at `perSecond` (a fraction) from `startNs` for `seconds`, in
// bursts of `burst` at one instant, alternating between `streams` streams.
std::vector<Arrival> PictureArrivals(int64_t startNs, int seconds, int64_t perSecondNum, int64_t perSecondDen,
                                     int burst, int streams) {
  std::vector<Arrival> arrivals;
  const int64_t count = seconds * perSecondNum / perSecondDen;
  for (int64_t k = 0; k < count; ++k) {
    const int64_t instant = k / burst * burst;
    arrivals.push_back({startNs + instant * perSecondDen * kSecond / perSecondNum, static_cast<int>(k % streams)});
  }
  return arrivals;
}

// AAC frames at real time from `startNs`, each up to 4 ms late, as a
// capture thread hands them on.
std::vector<Arrival> SoundArrivals(int64_t startNs, int seconds) {
  std::vector<Arrival> arrivals;
  uint32_t noise = 77;
  for (int64_t k = 0; k < int64_t{seconds} * kSoundRate / kSoundFrame; ++k) {
    noise = noise * 1103515245u + 12345u;
    const int64_t lateNs = static_cast<int64_t>((noise >> 8) % 4001) * 1000;
    arrivals.push_back({startNs + k * kSoundFrame * kSecond / kSoundRate + lateNs, -1});
  }
  return arrivals;
}

std::vector<Arrival> Merged(std::vector<Arrival> a, const std::vector<Arrival>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::stable_sort(a.begin(), a.end(), [](const Arrival& x, const Arrival& y) { return x.ns < y.ns; });
  return a;
}

struct PicturePace {
  const char* name;
  int64_t num, den;  // pictures a second
  int burst, streams;
};

// Ten minutes of `pace` beside sound at real time; returns at the first
// picture off the sound's time line or out of order.
void ExpectPicturesOnTheSoundsTimeLine(const PicturePace& pace) {
  constexpr int kSeconds = 600;
  const int64_t start = 7 * kSecond;  // the host clock's origin is any
  VSMuxTimeline timeline(kSoundRate, kSoundFrame);
  const std::vector<Arrival> arrivals = Merged(
      SoundArrivals(start, kSeconds), PictureArrivals(start, kSeconds, pace.num, pace.den, pace.burst, pace.streams));
  int64_t firstSound = -1;
  int64_t last[2] = {-1, -1};
  size_t pictures = 0;
  for (const Arrival& arrival : arrivals) {
    if (arrival.stream < 0) {
      const int64_t stamp = timeline.NextSound(arrival.ns);
      if (firstSound < 0) firstSound = stamp;
      continue;
    }
    const int64_t stamp = timeline.NextPicture(arrival.stream, arrival.ns);
    const int64_t soundsTimeLine = firstSound + VSMuxTimeline::Ticks(arrival.ns - start);
    ASSERT_LE(std::abs(stamp - soundsTimeLine), kSoundStep)
        << "picture " << pictures << " at " << (arrival.ns - start) / kMs << " ms";
    ASSERT_GT(stamp, last[arrival.stream]) << "picture " << pictures;
    last[arrival.stream] = stamp;
    ++pictures;
  }
  EXPECT_EQ(pictures, static_cast<size_t>(kSeconds * pace.num / pace.den));
}

// Ten minutes on a driven clock, the sound at real time beside pictures that
// come at the stated 35 a second, at the 35.71 of a 28 ms wait, at 60 and
// at 400 a second, in bursts, and on two streams. The sound's time line is
// its stamps against the times its samples came: frame k is k frame lengths
// after the first. Every picture is stamped within one sound frame of where
// that time line was when it came, so a receiver that plays both by their
// stamps shows each picture with the sound that came beside it; and each
// stream's stamps rise strictly.
TEST(VSMuxerTimeline, PicturesStayOnTheSoundsTimeLineWhateverTheirRate) {
  const PicturePace paces[] = {
      {"35 a second", 35, 1, 1, 1},
      {"a 28 ms wait", 1000, 28, 1, 1},
      {"60 a second", 60, 1, 1, 1},
      {"400 a second", 400, 1, 1, 1},
      {"bursts of five at 35 a second", 35, 1, 5, 1},
      {"two stripes at 60 a second", 120, 1, 2, 2},
  };
  for (const PicturePace& pace : paces) {
    SCOPED_TRACE(pace.name);
    ExpectPicturesOnTheSoundsTimeLine(pace);
  }
}

// Before any sound, and in a stream without sound, the pictures keep the
// host clock, which starts with the first packet: a picture is stamped when
// it came, a minimum step after the one before it at least.
TEST(VSMuxerTimeline, WithoutSoundPicturesKeepTheirOwnClock) {
  for (int rate : {0, kSoundRate}) {  // no sound stream; a sound stream silent so far
    SCOPED_TRACE(rate);
    VSMuxTimeline timeline(rate, kSoundFrame);
    EXPECT_EQ(timeline.NextPicture(0, 5000 * kMs), 0);
    EXPECT_EQ(timeline.NextPicture(0, 5041 * kMs), 3690);
    EXPECT_EQ(timeline.NextPicture(0, 5041 * kMs), 3690 + VSMuxTimeline::kMinPictureStep);
    EXPECT_EQ(timeline.NextPicture(0, 5079 * kMs), 7110);
    // Ten minutes at 400 a second, in bursts of four: each picture on the
    // clock but for the steps of its burst.
    const int64_t start = 6 * kSecond;
    for (const Arrival& arrival : PictureArrivals(start, 600, 400, 1, 4, 1)) {
      const int64_t clock = VSMuxTimeline::Ticks(arrival.ns - 5000 * kMs);
      const int64_t stamp = timeline.NextPicture(0, arrival.ns);
      ASSERT_GE(stamp, clock);
      ASSERT_LE(stamp, clock + 3 * VSMuxTimeline::kMinPictureStep);
    }
  }
}

TEST(VSMuxerTimeline, EachPictureStreamRisesOnItsOwn) {
  VSMuxTimeline timeline(0, kSoundFrame);
  EXPECT_EQ(timeline.NextPicture(0, 40 * kMs), 0);
  EXPECT_EQ(timeline.NextPicture(1, 40 * kMs), 0);
  EXPECT_EQ(timeline.NextPicture(0, 80 * kMs), 3600);
  EXPECT_EQ(timeline.NextPicture(1, 80 * kMs), 3600);
  EXPECT_EQ(timeline.NextPicture(1, 80 * kMs), 3600 + VSMuxTimeline::kMinPictureStep);
}

// Sound handed on in a burst was heard before it came: a picture that comes
// after the burst is where the burst's last frame was, plus the time since.
TEST(VSMuxerTimeline, APictureIsWhereTheSoundWasWhenItCame) {
  VSMuxTimeline timeline(kSoundRate, kSoundFrame);
  EXPECT_EQ(timeline.NextSound(0), 0);
  EXPECT_EQ(timeline.NextSound(0), 1920);
  EXPECT_EQ(timeline.NextSound(0), 3840);
  EXPECT_EQ(timeline.NextPicture(0, 10 * kMs), 3840 + 900);
  EXPECT_EQ(timeline.NextPicture(0, 10 * kMs), 3840 + 900 + VSMuxTimeline::kMinPictureStep);
  EXPECT_EQ(timeline.NextSound(64 * kMs), 5760);
  EXPECT_EQ(timeline.NextPicture(0, 76 * kMs), 5760 + 1080);
}

TEST(VSMuxerTimeline, SoundStartingLateStartsWhereThePicturesAre) {
  VSMuxTimeline timeline(kSoundRate, kSoundFrame);
  timeline.NextPicture(0, 0);
  EXPECT_EQ(timeline.NextPicture(0, 120 * kMs), 10800);
  EXPECT_EQ(timeline.NextSound(200 * kMs), 18000);
  EXPECT_EQ(timeline.NextSound(221 * kMs), 19920);
  EXPECT_EQ(timeline.NextPicture(0, 221 * kMs), 19920);
}

// Sound frames late by less than half a second still follow on without a
// gap; after a longer pause the sound comes back where the time line has
// gone on to, on which the pictures were stamped meanwhile.
TEST(VSMuxerTimeline, SoundComesBackAfterAPauseWhereTheTimeLineWentOn) {
  VSMuxTimeline timeline(kSoundRate, kSoundFrame);
  ASSERT_EQ(timeline.NextSound(0), 0);
  EXPECT_EQ(timeline.NextSound(300 * kMs), 1920);
  EXPECT_EQ(timeline.NextPicture(0, 1000 * kMs), 1920 + 63000);
  EXPECT_EQ(timeline.NextSound(1200 * kMs), 1920 + 81000);
  EXPECT_EQ(timeline.NextSound(1210 * kMs), 1920 + 81000 + 1920);
  EXPECT_EQ(timeline.NextPicture(0, 1210 * kMs), 1920 + 81000 + 1920);
}

// Half the sound frames lost on the way: the stamps count the frames that
// came and fall behind the host clock, until half a second behind a new
// run starts at the clock. The pictures follow the sound all the while.
TEST(VSMuxerTimeline, SoundThatFallsBehindTheClockStartsAgainAtIt) {
  VSMuxTimeline timeline(kSoundRate, kSoundFrame);
  const int64_t frameNs = kSoundFrame * kSecond / kSoundRate;
  int64_t previous = -1;
  bool restarted = false;
  for (int64_t k = 0; k < 300; ++k) {
    const int64_t at = 2 * k * frameNs;
    const int64_t stamp = timeline.NextSound(at);
    const int64_t clock = VSMuxTimeline::Ticks(at);
    EXPECT_GE(clock - stamp, 0) << k;
    EXPECT_LE(clock - stamp, VSMuxTimeline::kSoundGap + 2 * kSoundStep) << k;
    restarted = restarted || stamp - previous > kSoundStep;
    previous = stamp;
    EXPECT_EQ(timeline.NextPicture(0, at + frameNs), stamp + VSMuxTimeline::Ticks(frameNs)) << k;
  }
  EXPECT_TRUE(restarted);
}

// A stream may run for days: nanoseconds times 90000 leave 64 bits after
// 28.5 hours, so ticks are taken from seconds and the rest apart.
TEST(VSMuxerTimeline, StampsStayExactDaysIntoAStream) {
  const int64_t threeDays = int64_t{3} * 86400 * kSecond;
  EXPECT_EQ(VSMuxTimeline::Ticks(threeDays), int64_t{3} * 86400 * 90000);
  EXPECT_EQ(VSMuxTimeline::Ticks(threeDays + 1500 * kMs + 7), int64_t{3} * 86400 * 90000 + 135000);
  EXPECT_EQ(VSMuxTimeline::Ticks(-1500 * kMs), -135000);

  VSMuxTimeline timeline(kSoundRate, kSoundFrame);
  const int64_t origin = 11 * kSecond;
  EXPECT_EQ(timeline.NextPicture(0, origin), 0);
  EXPECT_EQ(timeline.NextPicture(0, origin + threeDays), int64_t{3} * 86400 * 90000);
  EXPECT_EQ(timeline.NextSound(origin + threeDays + kSecond), int64_t{3} * 86400 * 90000 + 90000);
  EXPECT_EQ(timeline.NextPicture(0, origin + threeDays + kSecond + 10 * kMs),
            int64_t{3} * 86400 * 90000 + 90000 + 900);
}

// ---- The live muxer ------------------------------------------------------

// A stripe as the mpegts muxer takes it: start codes, an access unit
// delimiter (so nothing is put in front), then a slice of made-up bytes
// that hold no start code.
std::vector<uint8_t> MadeUpStripe(int seed, size_t size) {
  std::vector<uint8_t> stripe = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x65};
  for (size_t i = 0; stripe.size() < size; ++i) stripe.push_back(static_cast<uint8_t>(0x10 + (seed * 31 + i) % 0xE0));
  return stripe;
}

std::vector<uint8_t> MadeUpSoundFrame(int seed, int payload) {
  std::vector<uint8_t> frame(AdtsHeader::kSize + payload);
  AdtsHeader::Write(frame.data(), 48000, 2, payload);
  for (int i = 0; i < payload; ++i) frame[AdtsHeader::kSize + i] = static_cast<uint8_t>(seed + i);
  return frame;
}

struct Block {
  int kind;
  tEncodedStripe record;
  std::vector<uint8_t> bytes;
};

// The build context a producer registers, and every block a live muxer
// emits.
class VSMuxerLive : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  void SetUp() override {
    m_Feature.m_FPS = 30;
    m_Board.m_pFeatureBoard = &m_Feature;
    m_Board.m_Width = 320;
    m_Board.m_Height = 240;
    const int sound[] = {48000, 32, 2, 8, 512, 0};
    std::copy(std::begin(sound), std::end(sound), m_Board.m_AudioConfig);
    ASSERT_TRUE(FacilityRegistry::Instance()->RegisterObject(VSBulletinBoard::kObjectName, &m_Board));
  }
  void TearDown() override {
    m_pMuxer.reset();
    FacilityRegistry::Instance()->UnregisterObject(VSBulletinBoard::kObjectName);
  }

  bool Start(bool video, bool audio) {
    m_pMuxer = std::make_unique<VSMuxerffmpeg>();
    m_pMuxer->SignalDataReady.connect(this, &VSMuxerLive::OnBlock);
    return m_pMuxer->Init(video, audio);
  }
  // Deleting the muxer writes what the stream still holds.
  void Finish() { m_pMuxer.reset(); }

  void Picture(uint32_t stripe, const std::vector<uint8_t>& bytes, bool key, uint32_t tag = 0) {
    tEncodedStripe record{stripe, static_cast<uint32_t>(bytes.size()) | tag, bytes.data(), key ? 1u : 0u};
    m_pMuxer->OnDataReady(0, &record);
  }
  void Sound(const std::vector<uint8_t>& bytes) {
    tEncodedAudioFrame record{static_cast<uint32_t>(bytes.size()), 0, bytes.data()};
    m_pMuxer->OnDataReady(1, &record);
  }

  std::vector<uint8_t> Stream() const {
    std::vector<uint8_t> all;
    for (const Block& block : m_Blocks) all.insert(all.end(), block.bytes.begin(), block.bytes.end());
    return all;
  }
  // The elementary streams with that PES stream id, in PID order (every
  // video stream has the id 0xE0).
  std::vector<std::vector<uint8_t>> Elementaries(int streamId) const {
    std::vector<std::vector<uint8_t>> found;
    for (const auto& [pid, stream] : ReadTransportStream(Stream()).streams)
      if (stream.streamId == streamId) found.push_back(stream.bytes);
    return found;
  }
  static std::vector<uint8_t> ElementaryIn(const TsReadResult& ts, int streamId) {
    for (const auto& [pid, stream] : ts.streams)
      if (stream.streamId == streamId) return stream.bytes;
    return {};
  }
  std::vector<uint8_t> Elementary(int streamId) const {
    const auto found = Elementaries(streamId);
    return found.empty() ? std::vector<uint8_t>() : found.front();
  }

  void OnBlock(int kind, void* payload) {
    const auto* record = static_cast<const tEncodedStripe*>(payload);
    m_Blocks.push_back({kind, *record, std::vector<uint8_t>(record->data, record->data + record->size)});
  }

  QVFeatureBulletinBoard m_Feature;
  VSBulletinBoard m_Board;
  std::unique_ptr<VSMuxerffmpeg> m_pMuxer;
  std::vector<Block> m_Blocks;
};

// Each picture leaves as one frame of whole transport packets on sub-stream
// 0 as soon as it is muxed, marked as its picture is; the sound muxed since
// the picture before rides in the same frame, and sound alone makes none.
TEST_F(VSMuxerLive, EachPictureLeavesAsOneFrameWithTheSoundBeforeIt) {
  ASSERT_TRUE(Start(true, true));
  for (size_t i = 0; i < 4; ++i) {
    std::vector<uint8_t> sound;
    for (size_t k = 0; k < i; ++k) {
      const std::vector<uint8_t> frame = MadeUpSoundFrame(static_cast<int>(10 * i + k), 300);
      Sound(frame);
      sound.insert(sound.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(m_Blocks.size(), i) << "sound alone";
    const std::vector<uint8_t> stripe = MadeUpStripe(static_cast<int>(i), 5000);
    Picture(0, stripe, i == 0);
    ASSERT_EQ(m_Blocks.size(), i + 1) << "picture " << i;
    const Block& frame = m_Blocks.back();
    EXPECT_EQ(frame.kind, kVSKind_Picture | VSMuxerffmpeg::kKindMuxed);
    EXPECT_EQ(frame.record.stripeIndex, 0u);
    EXPECT_EQ(frame.record.keyFrame != 0, i == 0);
    const TsReadResult ts = ReadTransportStream(frame.bytes);
    EXPECT_TRUE(ts.framingOk);
    EXPECT_EQ(ElementaryIn(ts, 0xE0), stripe) << "picture " << i;
    EXPECT_EQ(ElementaryIn(ts, 0xC0), sound) << "picture " << i;
  }
}

// The sound stream gets nothing, yet every picture is out in whole before
// the call returns.
TEST_F(VSMuxerLive, EachPictureGoesOutAtOnceBesideASilentSoundStream) {
  ASSERT_TRUE(Start(true, true));
  std::vector<uint8_t> sent;
  for (int i = 0; i < 4; ++i) {
    const std::vector<uint8_t> stripe = MadeUpStripe(i, 3000 + 700 * i);
    Picture(0, stripe, i == 0);
    sent.insert(sent.end(), stripe.begin(), stripe.end());
    EXPECT_EQ(Elementary(0xE0), sent) << "after picture " << i;
  }
}

// The top byte of the size word is the encoder's tag, not length.
TEST_F(VSMuxerLive, StripeLengthIsTheLowBitsOfTheSizeWord) {
  ASSERT_TRUE(Start(true, false));
  const std::vector<uint8_t> stripe = MadeUpStripe(3, 2500);
  Picture(0, stripe, true, 0x5A000000);
  EXPECT_EQ(Elementary(0xE0), stripe);
}

TEST_F(VSMuxerLive, OneStripePerVideoStream) {
  m_Board.m_VideoStreams = 2;
  ASSERT_TRUE(Start(true, true));
  EXPECT_EQ(m_pMuxer->VideoStreamCount(), 2);
  std::vector<uint8_t> sent[2];
  for (int i = 0; i < 3; ++i) {
    for (uint32_t s = 0; s < 2; ++s) {
      const std::vector<uint8_t> stripe = MadeUpStripe(10 * i + static_cast<int>(s), 1500 + 400 * s);
      Picture(s, stripe, i == 0);
      sent[s].insert(sent[s].end(), stripe.begin(), stripe.end());
    }
    Picture(2, MadeUpStripe(99, 800), i == 0);  // no such stream: left out
  }
  const auto video = Elementaries(0xE0);
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0], sent[0]);
  EXPECT_EQ(video[1], sent[1]);
}

// With two stripes a picture's frame leaves once both stripes are in,
// whichever comes first. A stripe that comes again before its sibling sends
// the held picture on as it is, so that frames keep step with pictures.
TEST_F(VSMuxerLive, APicturesFrameLeavesWithItsLastStripe) {
  struct Case {
    const char* name;
    std::vector<uint32_t> stripes;
    std::vector<size_t> framesAfter;  // frames out after each stripe
  };
  const Case cases[] = {
      {"in order", {0, 1, 0, 1}, {0, 1, 1, 2}},
      {"the second stripe first", {1, 0, 1, 0}, {0, 1, 1, 2}},
      {"a stripe missing", {0, 0, 1}, {0, 1, 2}},
      {"a stripe of no stream between", {0, 3, 1}, {0, 0, 1}},
  };
  m_Board.m_VideoStreams = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Blocks.clear();
    ASSERT_TRUE(Start(true, false));
    for (size_t k = 0; k < c.stripes.size(); ++k) {
      Picture(c.stripes[k], MadeUpStripe(static_cast<int>(k), 1200), k == 0);
      EXPECT_EQ(m_Blocks.size(), c.framesAfter[k]) << "after stripe " << k;
    }
  }
}

// Sound that no picture takes (the receiver holds its pace words back) is
// held only up to a limit; the next picture takes what is held, and the
// sound after it is muxed again.
TEST_F(VSMuxerLive, SoundWaitingForAPictureIsBounded) {
  ASSERT_TRUE(Start(true, true));
  LogCapture log;
  const std::vector<uint8_t> sound = MadeUpSoundFrame(1, 1000);
  for (size_t sent = 0; sent < 2 * VSMuxerffmpeg::kHeldSoundLimit; sent += sound.size()) Sound(sound);
  EXPECT_TRUE(log.Contains("no picture takes the sound")) << log.Text();
  Picture(0, MadeUpStripe(1, 2000), true);
  ASSERT_EQ(m_Blocks.size(), 1u);
  EXPECT_LT(m_Blocks[0].bytes.size(), VSMuxerffmpeg::kHeldSoundLimit + 4000);
  EXPECT_GE(ElementaryIn(ReadTransportStream(m_Blocks[0].bytes), 0xC0).size(), VSMuxerffmpeg::kHeldSoundLimit / 2);
  Sound(sound);
  Picture(0, MadeUpStripe(2, 2000), false);
  ASSERT_EQ(m_Blocks.size(), 2u);
  EXPECT_EQ(ElementaryIn(ReadTransportStream(m_Blocks[1].bytes), 0xC0), sound);
}

// The limit counts the sound held, not the frame: sound muxed between the
// two stripes of a key frame larger than the limit rides with that frame.
TEST_F(VSMuxerLive, SoundBetweenTheStripesOfALargePictureIsKept) {
  m_Board.m_VideoStreams = 2;
  ASSERT_TRUE(Start(true, true));
  LogCapture log;
  const std::vector<uint8_t> upper = MadeUpStripe(1, 2 * VSMuxerffmpeg::kHeldSoundLimit);
  Picture(0, upper, true);
  std::vector<uint8_t> sound;
  for (int k = 0; k < 5; ++k) {
    const std::vector<uint8_t> frame = MadeUpSoundFrame(k, 300);
    Sound(frame);
    sound.insert(sound.end(), frame.begin(), frame.end());
  }
  Picture(1, MadeUpStripe(2, 3000), true);
  ASSERT_EQ(m_Blocks.size(), 1u);
  const TsReadResult ts = ReadTransportStream(m_Blocks[0].bytes);
  EXPECT_EQ(ElementaryIn(ts, 0xC0), sound);
  EXPECT_FALSE(log.Contains("no picture takes the sound")) << log.Text();
}

// Empty records say only that there was no sound; they are no AAC frames.
TEST_F(VSMuxerLive, EmptySoundRecordsAreLeftOut) {
  ASSERT_TRUE(Start(true, true));
  LogCapture log;
  std::vector<uint8_t> sent;
  for (int i = 0; i < 3; ++i) {
    Sound({});
    const std::vector<uint8_t> frame = MadeUpSoundFrame(i, 200 + 50 * i);
    Sound(frame);
    sent.insert(sent.end(), frame.begin(), frame.end());
  }
  Picture(0, MadeUpStripe(1, 1000), true);  // takes the sound with it
  EXPECT_EQ(Elementary(0xC0), sent);
  EXPECT_FALSE(log.Contains("write packet error")) << log.Text();
}

TEST_F(VSMuxerLive, OutputOfAnotherMuxerIsNotMuxedAgain) {
  ASSERT_TRUE(Start(true, true));
  const std::vector<uint8_t> muxed = MadeUpStripe(1, 1880);
  tEncodedStripe record{0, static_cast<uint32_t>(muxed.size()), muxed.data(), 1};
  m_pMuxer->OnDataReady(kVSKind_Picture | VSMuxerffmpeg::kKindMuxed, &record);
  EXPECT_TRUE(m_Blocks.empty());
  const std::vector<uint8_t> picture = MadeUpStripe(2, 1000);
  Picture(0, picture, true);
  EXPECT_EQ(Elementary(0xE0), picture);
}

// ---- Set-up --------------------------------------------------------------

TEST(VSMuxerSetUp, FactoriesByExactName) {
  auto* muxer = static_cast<VSMuxer*>(FacilityRegistry::Instance()->Create("VS_Mux_ffmpeg"));
  ASSERT_NE(muxer, nullptr);
  EXPECT_NE(dynamic_cast<VSMuxerffmpeg*>(muxer), nullptr);
  delete muxer;
  auto* transmitter = static_cast<VSTransmitter*>(FacilityRegistry::Instance()->Create("VS_Transmitter_Mux_mpegts"));
  ASSERT_NE(transmitter, nullptr);
  EXPECT_NE(dynamic_cast<VSMuxTransmitterffmpeg*>(transmitter), nullptr);
  delete transmitter;
  EXPECT_EQ(FacilityRegistry::Instance()->Create("VS_Mux_FFmpeg"), nullptr);
  EXPECT_EQ(VSMuxTransmitterffmpegConfiguration::Instance().GetFileName(), "VideoOutput.ts");
}

TEST(VSMuxerSetUp, InitNeedsTheBuildContext) {
  VSMuxerffmpeg muxer;
  EXPECT_FALSE(muxer.Init(true, true));
}

TEST_F(VSMuxerLive, SoundStreamNeedsASoundConfiguration) {
  std::fill(std::begin(m_Board.m_AudioConfig), std::end(m_Board.m_AudioConfig), 0);
  LogCapture log;
  EXPECT_FALSE(Start(true, true));
  EXPECT_TRUE(log.Contains("FFMPEG: Could not alloc audio stream"));
}

// A file that cannot be opened fails the transmitter's Init, with the name
// in the log.
TEST_F(VSMuxerLive, TransmitterFailsWhenItsFileCannotBeOpened) {
  const std::string missing = "/nonexistent-folder-for-test/VideoOutput.ts";
  QVObjMap data;
  data["VALUE"] = QVObj(missing.c_str());
  NotificationManager::Instance()->PostNotification(VSMuxTransmitterffmpegConfiguration::kFileName, data);
  LogCapture log;
  VSMuxTransmitterffmpeg transmitter;
  EXPECT_FALSE(transmitter.Init());
  EXPECT_TRUE(log.Contains("FFMPEG: Could not open " + missing)) << log.Text();
  data["VALUE"] = QVObj(VSMuxTransmitterffmpegConfiguration::kDefaultFileName);
  NotificationManager::Instance()->PostNotification(VSMuxTransmitterffmpegConfiguration::kFileName, data);
}

}  // namespace
