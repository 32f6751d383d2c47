#ifndef TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_STEREOPACKETS_H_
#define TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_STEREOPACKETS_H_

#include <cmath>
#include <cstdint>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/AudioReaderRecords.h"

// Packets as a sound reader delivers them: one planar float buffer per
// channel, a stereo sine running on from packet to packet, and time stamps
// that follow the samples. Next() rewrites the one record, as a reader does.
class StereoPackets {
 public:
  StereoPackets(double frequency, float leftAmplitude, float rightAmplitude, int sampleRate, uint32_t firstTime)
      : m_Frequency(frequency), m_Left(leftAmplitude), m_Right(rightAmplitude), m_Rate(sampleRate),
        m_FirstTime(firstTime) {}

  // The next `frames` samples of each channel.
  tAudioPackage* Next(uint32_t frames) {
    // Filled in place: once the buffers are large enough nothing is allocated.
    m_LeftSamples.resize(frames);
    m_RightSamples.resize(frames);
    for (uint32_t i = 0; i < frames; ++i) {
      const double wave = std::sin(2.0 * M_PI * m_Frequency * static_cast<double>(m_Position + i) / m_Rate);
      m_LeftSamples[i] = m_Left * static_cast<float>(wave);
      m_RightSamples[i] = m_Right * static_cast<float>(wave);
    }
    const uint32_t bytes = frames * static_cast<uint32_t>(sizeof(float));
    m_List.numberBuffers = 2;
    m_List.buffers[0] = {1, bytes, m_LeftSamples.data()};
    m_List.buffers[1] = {1, bytes, m_RightSamples.data()};
    m_Package = {bytes, TimeOf(m_Position), &m_List};
    m_Position += frames;
    return &m_Package;
  }

  // A silent packet, as a reader sends when the device had no sound.
  tAudioPackage* Silence(uint32_t frames) {
    m_Package = {0, TimeOf(m_Position), nullptr};
    m_Position += frames;
    return &m_Package;
  }

  // The millisecond clock at a sample.
  uint32_t TimeOf(uint64_t sample) const {
    return m_FirstTime + static_cast<uint32_t>(sample * 1000 / static_cast<uint64_t>(m_Rate));
  }
  uint64_t position() const { return m_Position; }

 private:
  const double m_Frequency;
  const float m_Left;
  const float m_Right;
  const int m_Rate;
  const uint32_t m_FirstTime;
  uint64_t m_Position = 0;
  std::vector<float> m_LeftSamples;
  std::vector<float> m_RightSamples;
  tAudioBufferList m_List{};
  tAudioPackage m_Package{};
};

#endif  // TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_STEREOPACKETS_H_
