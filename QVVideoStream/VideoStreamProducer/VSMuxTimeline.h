#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTIMELINE_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTIMELINE_H_

#include <cstdint>

// The decoding time stamps (90 kHz ticks) of the muxed sound and pictures,
// on one clock that starts with the first packet of either kind, from the
// host time (nanoseconds, any origin) at which each packet arrives.
//
// Pictures are stamped on the picture rate the stream states: picture
// slot k of a stream is k picture durations after the clock's start, and a
// picture takes the slot nearest to the host time it arrives at, but never
// the slot of the previous picture of its stream or one before it. So a
// reader that counts in pictures at the stated rate (or guesses the rate
// from the stamps' spacing) finds each picture on a slot of its own, however
// unevenly they arrive: a loaded machine hands them over in bursts, which
// push the stamps ahead, and since the pace of capture is at most the
// picture rate, stamps pushed ahead fall back onto the clock. A stamp is
// then off its arrival by at most half a picture. Without a stated rate the
// pictures are stamped with the clock itself, kMinPictureStep apart at
// least. Sound frames follow each other without gaps: frame k of a run of
// sound is k frame lengths after the run's start, which is where the clock
// was when the run's first frame came. A pause in the sound longer than
// kSoundGap ends the run; the next frame starts a new one.
//
// Not locked: the muxer calls it under its write lock.
class VSMuxTimeline {
 public:
  static constexpr int64_t kTicksPerSecond = 90000;
  static constexpr int64_t kMinPictureStep = 10;
  static constexpr int64_t kSoundGap = kTicksPerSecond / 2;
  static constexpr int kMaxPictureStreams = 4;

  // Sound of `samplesPerSec` in frames of `frameLength` samples; pictures
  // at `picturesPerSec` (0 or less: no stated rate).
  VSMuxTimeline(int samplesPerSec, int frameLength, int picturesPerSec);

  int64_t NextSound(int64_t nowNs);
  int64_t NextPicture(int stream, int64_t nowNs);

  // The ticks between two sound frames, truncated.
  int64_t SoundStep() const { return SoundOffset(1); }

 private:
  // Where the clock is at `nowNs`; the first call starts it at 0.
  int64_t ClockAt(int64_t nowNs);
  int64_t SoundOffset(uint64_t frames) const;
  int64_t SlotNearest(int64_t ticks) const;
  int64_t SlotStart(int64_t slot) const;
  static int64_t Ticks(int64_t nanoseconds);

  // Where one picture stream is: its last slot, or its last time stamp
  // when no rate is stated.
  struct PictureLane {
    bool started = false;
    int64_t last = 0;
  };

  const int m_SamplesPerSec;
  const int m_FrameLength;
  const int m_PicturesPerSec;
  bool m_bClockStarted = false;
  int64_t m_ClockOriginNs = 0;
  bool m_bSoundStarted = false;
  int64_t m_SoundRunStart = 0;
  uint64_t m_SoundFrames = 0;  // frames since the run's start
  int64_t m_NextSound = 0;
  PictureLane m_Pictures[kMaxPictureStreams];
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTIMELINE_H_
