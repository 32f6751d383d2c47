/*
 * Turns packet arrival times into 90 kHz stamps. Each call first converts host time to the clock;
 * NextSound then counts frames from the start of the current run, while NextPicture reads the
 * position that the last sound frame set. Both change shared state, so calls must come one at a
 * time, in order of arrival.
 */
#include "QVVideoStream/VideoStreamProducer/VSMuxTimeline.h"

#include <algorithm>

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

}  // namespace

VSMuxTimeline::VSMuxTimeline(int samplesPerSec, int frameLength)
    : m_SamplesPerSec(samplesPerSec), m_FrameLength(frameLength) {}

int64_t VSMuxTimeline::NextSound(int64_t nowNs) {
  const int64_t clock = ClockAt(nowNs);
  if (!m_bSoundStarted) {
    StartSoundRun(clock);
  } else if (Ticks(nowNs - m_LastSoundNs) > kSoundGap) {
    // The later of the two is taken, so the new run cannot start before the last frame's end.
    StartSoundRun(std::max(TimelineAt(nowNs, clock), m_NextSound));
  } else if (clock - m_NextSound > kSoundGap) {
    // Only a lag is corrected: sound stamped ahead of the clock keeps its run.
    StartSoundRun(clock);
  }
  const int64_t stamp = m_SoundRunStart + SoundOffset(m_SoundFrames);
  ++m_SoundFrames;
  m_NextSound = m_SoundRunStart + SoundOffset(m_SoundFrames);
  m_LastSound = stamp;
  m_LastSoundNs = nowNs;
  return stamp;
}

int64_t VSMuxTimeline::NextPicture(int stream, int64_t nowNs) {
  const int64_t clock = ClockAt(nowNs);
  // An index out of range shares the nearest lane.
  PictureLane& lane = m_Pictures[std::clamp(stream, 0, kMaxPictureStreams - 1)];
  int64_t stamp = TimelineAt(nowNs, clock);
  // A sound frame that comes late can set the time line back. With the last picture at 9000 and
  // the line at 8990, this one gets 9010.
  if (lane.started) stamp = std::max(stamp, lane.last + kMinPictureStep);
  lane.started = true;
  lane.last = stamp;
  return stamp;
}

int64_t VSMuxTimeline::ClockAt(int64_t nowNs) {
  if (!m_bClockStarted) {
    m_bClockStarted = true;
    m_ClockOriginNs = nowNs;
  }
  return Ticks(nowNs - m_ClockOriginNs);
}

int64_t VSMuxTimeline::TimelineAt(int64_t nowNs, int64_t clock) const {
  return m_bSoundStarted ? m_LastSound + Ticks(nowNs - m_LastSoundNs) : clock;
}

void VSMuxTimeline::StartSoundRun(int64_t start) {
  m_SoundRunStart = start;
  m_SoundFrames = 0;
  m_bSoundStarted = true;
}

// Computed from the whole count, so truncation never adds up: at 44100 Hz with 1024 samples,
// frames 1 and 2 start at 2089 and 4179, not 4178.
int64_t VSMuxTimeline::SoundOffset(uint64_t frames) const {
  if (m_SamplesPerSec <= 0) return 0;
  return static_cast<int64_t>(frames * static_cast<uint64_t>(m_FrameLength) * kTicksPerSecond /
                              static_cast<uint64_t>(m_SamplesPerSec));
}

// Seconds and the rest apart: nanoseconds times 90000 leave 64 bits after
// 28.5 hours.
int64_t VSMuxTimeline::Ticks(int64_t nanoseconds) {
  return nanoseconds / kNanosecondsPerSecond * kTicksPerSecond +
         nanoseconds % kNanosecondsPerSecond * kTicksPerSecond / kNanosecondsPerSecond;
}
