#include "QVVideoStream/VideoStreamProducer/VSMuxTimeline.h"

#include <algorithm>

VSMuxTimeline::VSMuxTimeline(int samplesPerSec, int frameLength, int picturesPerSec)
    : m_SamplesPerSec(samplesPerSec), m_FrameLength(frameLength), m_PicturesPerSec(std::max(picturesPerSec, 0)) {}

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
  const int64_t clock = ClockAt(nowNs);
  PictureLane& lane = m_Pictures[std::clamp(stream, 0, kMaxPictureStreams - 1)];
  if (m_PicturesPerSec == 0) {
    const int64_t stamp = lane.started ? std::max(clock, lane.last + kMinPictureStep) : clock;
    lane.started = true;
    lane.last = stamp;
    return stamp;
  }
  const int64_t slot = lane.started ? std::max(SlotNearest(clock), lane.last + 1) : SlotNearest(clock);
  lane.started = true;
  lane.last = slot;
  return SlotStart(slot);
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

int64_t VSMuxTimeline::SlotNearest(int64_t ticks) const {
  return (ticks * m_PicturesPerSec + kTicksPerSecond / 2) / kTicksPerSecond;
}

// Truncated: a reader at the stated rate rounds it back to `slot`.
int64_t VSMuxTimeline::SlotStart(int64_t slot) const { return slot * kTicksPerSecond / m_PicturesPerSec; }

int64_t VSMuxTimeline::Ticks(int64_t nanoseconds) { return nanoseconds * kTicksPerSecond / 1000000000; }
