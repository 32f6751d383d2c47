#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTIMELINE_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTIMELINE_H_

#include <cstdint>

// The decoding time stamps (90 kHz ticks) of the muxed sound and pictures,
// on one clock that starts with the first packet of either kind, from the
// host time (nanoseconds, any origin) at which each packet arrives.
//
// Pictures are stamped with the host clock, so their spacing is the pace at
// which they were taken, but a picture never starts before the previous one
// of its stream has ended: each picture stream's time stamps rise by at
// least one picture duration, however close together the pictures arrive
// (a loaded machine hands them over in bursts, and pictures closer than
// their duration collide in any reader that counts in pictures). The pace
// of capture is at most the picture rate, so stamps pushed ahead by a burst
// fall back onto the clock. Sound frames follow each other without gaps:
// frame k of a run of sound is k frame lengths after the run's start, which
// is where the clock was when the run's first frame came. A pause in the
// sound longer than kSoundGap ends the run; the next frame starts a new one.
//
// Not locked: the muxer calls it under its write lock.
class VSMuxTimeline {
 public:
  static constexpr int64_t kTicksPerSecond = 90000;
  static constexpr int64_t kMinPictureStep = 10;
  static constexpr int64_t kSoundGap = kTicksPerSecond / 2;
  static constexpr int kMaxPictureStreams = 4;

  // Sound of `samplesPerSec` in frames of `frameLength` samples; pictures
  // of `pictureDuration` ticks (kMinPictureStep when smaller).
  VSMuxTimeline(int samplesPerSec, int frameLength, int64_t pictureDuration);

  int64_t NextSound(int64_t nowNs);
  int64_t NextPicture(int stream, int64_t nowNs);

  // The ticks between two sound frames, truncated.
  int64_t SoundStep() const { return SoundOffset(1); }

 private:
  // Where the clock is at `nowNs`; the first call starts it at 0.
  int64_t ClockAt(int64_t nowNs);
  int64_t SoundOffset(uint64_t frames) const;
  static int64_t Ticks(int64_t nanoseconds);

  // The last time stamp of one picture stream.
  struct PictureLane {
    bool started = false;
    int64_t last = 0;
  };

  const int m_SamplesPerSec;
  const int m_FrameLength;
  const int64_t m_PictureStep;
  bool m_bClockStarted = false;
  int64_t m_ClockOriginNs = 0;
  bool m_bSoundStarted = false;
  int64_t m_SoundRunStart = 0;
  uint64_t m_SoundFrames = 0;  // frames since the run's start
  int64_t m_NextSound = 0;
  PictureLane m_Pictures[kMaxPictureStreams];
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTIMELINE_H_
