/*
 * Drives an AAC encoder directly from a test and keeps what it emits. The harness turns a sound
 * format into the encoder's integer configuration, passes packets in through Feed, and collects
 * the encoder's output through a signal into a list that Stream joins into one run of bytes. Init
 * comes before the first Feed. The packet generator supplies 16-bit input for formats whose
 * pcmFormat is not 0.
 */
#ifndef TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOENCODERAACHARNESS_H_
#define TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOENCODERAACHARNESS_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/AudioReaderRecords.h"
#include "QVVideoStream/VideoStreamProducer/VSAudioEncoderAAC.h"
#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"
#include "base/sigslot.h"

// The sound configuration a reader would report.
struct AacSoundFormat {
  int rate = 44100;
  // Handed to the encoder as it stands; the size of a sample follows pcmFormat instead, so 16 here
  // with pcmFormat 0 still means 4-byte samples.
  int bitsPerSample = 32;
  int pcmFormat = 0;  // 0: float samples, else 16-bit integers
  int channels = 2;
};

struct AacRecord {
  uint32_t timeStamp;
  std::vector<uint8_t> bytes;
};

// An AAC encoder set up as the producer sets it up, every record it emits
// kept.
class AacHarness : public sigslot::has_slots<> {
 public:
  explicit AacHarness(const AacSoundFormat& format) : m_pEncoder(new VSAudioEncoderAAC) {
    const int sampleBytes = format.pcmFormat == 0 ? 4 : 2;
    // The order is positional. The default format gives {44100, 32, 2, 8, 512, 0}, where 8 is the
    // bytes of one stereo float frame.
    const int config[] = {format.rate, format.bitsPerSample, format.channels, format.channels * sampleBytes, 512,
                          format.pcmFormat};
    std::copy(std::begin(config), std::end(config), m_pEncoder->m_AudioConfig);
    m_pEncoder->SignalDataReady.connect(this, &AacHarness::OnRecord);
  }

  bool Init() { return m_pEncoder->Init(); }
  void Feed(tAudioPackage* package) { m_pEncoder->OnDataReady(1, package); }

  const std::vector<AacRecord>& records() const { return m_Records; }
  // The ADTS stream of the records from `first` on.
  std::vector<uint8_t> Stream(size_t first = 0) const {
    std::vector<uint8_t> stream;
    // A `first` at or past the number of records gives an empty stream.
    for (size_t i = first; i < m_Records.size(); ++i)
      stream.insert(stream.end(), m_Records[i].bytes.begin(), m_Records[i].bytes.end());
    return stream;
  }
  VSAudioEncoderAAC& encoder() { return *m_pEncoder; }

 private:
  void OnRecord(int kind, void* payload) {
    EXPECT_EQ(kind, 1);
    const auto* record = static_cast<const tEncodedAudioFrame*>(payload);
    // A failed ASSERT leaves only this function: the record is dropped and the test runs on,
    // marked as failed.
    ASSERT_NE(record->data, nullptr);
    // The bytes are copied, so a kept record does not depend on the encoder's buffer after this
    // call.
    m_Records.push_back({record->timeStamp, std::vector<uint8_t>(record->data, record->data + record->size)});
  }

  std::unique_ptr<VSAudioEncoderAAC> m_pEncoder;
  std::vector<AacRecord> m_Records;
};

// Packets of signed 16-bit sound, one planar buffer per channel, a stereo
// sine running on from packet to packet; time stamps follow the samples.
class Pcm16Packets {
 public:
  Pcm16Packets(double frequency, float leftAmplitude, float rightAmplitude, int sampleRate, uint32_t firstTime)
      : m_Frequency(frequency), m_Left(leftAmplitude), m_Right(rightAmplitude), m_Rate(sampleRate),
        m_FirstTime(firstTime) {}

  // The returned package and its buffers are members that the next call overwrites, so a packet
  // must be used before another is asked for.
  tAudioPackage* Next(uint32_t frames) {
    m_LeftSamples.resize(frames);
    m_RightSamples.resize(frames);
    for (uint32_t i = 0; i < frames; ++i) {
      const double wave = std::sin(2.0 * M_PI * m_Frequency * static_cast<double>(m_Position + i) / m_Rate);
      // With levels up to 1, the factor 32767 keeps both peaks within int16_t; a level of 0.5
      // peaks at 16383.5, rounded to 16384.
      m_LeftSamples[i] = static_cast<int16_t>(std::lround(32767.0 * m_Left * wave));
      m_RightSamples[i] = static_cast<int16_t>(std::lround(32767.0 * m_Right * wave));
    }
    const uint32_t bytes = frames * static_cast<uint32_t>(sizeof(int16_t));
    m_List.numberBuffers = 2;
    m_List.buffers[0] = {1, bytes, m_LeftSamples.data()};
    m_List.buffers[1] = {1, bytes, m_RightSamples.data()};
    // Computed from the total position, so rounding does not add up: at 48000 Hz, packets of 512
    // frames start 0, 10 and 21 ms after the first time.
    m_Package = {bytes, m_FirstTime + static_cast<uint32_t>(m_Position * 1000 / static_cast<uint64_t>(m_Rate)),
                 &m_List};
    // Advanced only after the stamp is taken, which therefore marks the packet's first sample.
    m_Position += frames;
    return &m_Package;
  }

 private:
  const double m_Frequency;
  const float m_Left;
  const float m_Right;
  const int m_Rate;
  const uint32_t m_FirstTime;
  uint64_t m_Position = 0;
  std::vector<int16_t> m_LeftSamples;
  std::vector<int16_t> m_RightSamples;
  tAudioBufferList m_List{};
  tAudioPackage m_Package{};
};

#endif  // TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOENCODERAACHARNESS_H_
