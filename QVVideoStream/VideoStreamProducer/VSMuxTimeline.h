#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTIMELINE_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTIMELINE_H_

#include <cstdint>

// The decoding time stamps (90 kHz ticks) of the muxed sound and pictures,
// from the host time (nanoseconds, any origin) at which each packet arrives.
//
// Sound frames follow each other without gaps: frame k of a run of sound is
// k frame lengths after the run's start. So the sound's stamps count its
// samples, and a receiver that plays the sound by its stamps plays it as it
// was heard.
//
// Pictures are stamped on the sound's time line: a picture takes the stamp
// of the sound frame that came last plus the host time since that frame
// came. So a picture is where the sound was when it came, whatever rate the
// pictures come at, and stays beside the sound a receiver plays with it
// however long the stream runs. A picture is kMinPictureStep after the
// previous one of its stream at least, so the stamps of each stream rise
// strictly. Until the first sound frame (and in a stream without sound) the
// time line is the host clock, which starts at 0 with the first packet of
// either kind, so pictures keep their own clock and the first sound starts
// where the pictures are.
//
// A run of sound ends when no frame came for kSoundGap: the next frame
// starts a new run where the time line has gone on to meanwhile (the
// pictures were stamped on it). It ends too when the sound's stamps have
// fallen kSoundGap behind the host clock (frames lost on the way): the next
// run starts at the host clock, so the stamps keep to real time.
//
// Not locked: the muxer calls it under its write lock.
class VSMuxTimeline {
 public:
  static constexpr int64_t kTicksPerSecond = 90000;
  static constexpr int64_t kMinPictureStep = 10;
  static constexpr int64_t kSoundGap = kTicksPerSecond / 2;
  static constexpr int kMaxPictureStreams = 4;

  // Sound of `samplesPerSec` (0: none) in frames of `frameLength` samples.
  VSMuxTimeline(int samplesPerSec, int frameLength);

  int64_t NextSound(int64_t nowNs);
  int64_t NextPicture(int stream, int64_t nowNs);

  // The ticks between two sound frames, truncated.
  int64_t SoundStep() const { return SoundOffset(1); }

  // Whole ticks in `nanoseconds`, truncated; exact for any span of a
  // 64-bit count of nanoseconds.
  static int64_t Ticks(int64_t nanoseconds);

 private:
  // The host clock at `nowNs`; the first call starts it at 0.
  int64_t ClockAt(int64_t nowNs);
  // Where the time line is at `nowNs`: the last sound frame's stamp plus
  // the time since it came; the host clock before any sound.
  int64_t TimelineAt(int64_t nowNs, int64_t clock) const;
  void StartSoundRun(int64_t start);
  int64_t SoundOffset(uint64_t frames) const;

  struct PictureLane {
    bool started = false;
    int64_t last = 0;
  };

  const int m_SamplesPerSec;
  const int m_FrameLength;
  bool m_bClockStarted = false;
  int64_t m_ClockOriginNs = 0;
  bool m_bSoundStarted = false;
  int64_t m_SoundRunStart = 0;
  uint64_t m_SoundFrames = 0;  // frames since the run's start
  int64_t m_NextSound = 0;
  int64_t m_LastSound = 0;     // the last sound frame's stamp
  int64_t m_LastSoundNs = 0;   // and when it came
  PictureLane m_Pictures[kMaxPictureStreams];
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTIMELINE_H_
