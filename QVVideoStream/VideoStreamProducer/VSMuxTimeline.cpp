#include "QVVideoStream/VideoStreamProducer/VSMuxTimeline.h"

#include <algorithm>

VSMuxTimeline::VSMuxTimeline(int samplesPerSec, int frameLength, int64_t pictureDuration)
    : m_SamplesPerSec(samplesPerSec),
      m_FrameLength(frameLength),
      m_PictureStep(std::max(pictureDuration, kMinPictureStep)) {}

int64_t VSMuxTimeline::NextSound(int64_t nowNs) {
  const int64_t clock = ClockAt(nowNs);
  if (!m_bSoundStarted || clock - m_NextSound > kSoundGap) {
    m_SoundRunStart = std::max(clock, m_NextSound);
    m_SoundFrames = 0;
    m_bSoundStarted = true;
  }
  const int64_t stamp = m_SoundRunStart + SoundOffset(m_SoundFrames);
  ++m_SoundFrames;
  m_NextSound = m_SoundRunStart + SoundOffset(m_SoundFrames);
  return stamp;
}

int64_t VSMuxTimeline::NextPicture(int stream, int64_t nowNs) {
  int64_t t = ClockAt(nowNs);
  PictureLane& lane = m_Pictures[std::clamp(stream, 0, kMaxPictureStreams - 1)];
  if (lane.started) t = std::max(t, lane.last + m_PictureStep);
  lane.started = true;
  lane.last = t;
  return t;
}

int64_t VSMuxTimeline::ClockAt(int64_t nowNs) {
  if (!m_bClockStarted) {
    m_bClockStarted = true;
    m_ClockOriginNs = nowNs;
  }
  return Ticks(nowNs - m_ClockOriginNs);
}

int64_t VSMuxTimeline::SoundOffset(uint64_t frames) const {
  if (m_SamplesPerSec <= 0) return 0;
  return static_cast<int64_t>(frames * static_cast<uint64_t>(m_FrameLength) * kTicksPerSecond /
                              static_cast<uint64_t>(m_SamplesPerSec));
}

int64_t VSMuxTimeline::Ticks(int64_t nanoseconds) { return nanoseconds * kTicksPerSecond / 1000000000; }
