#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_CAUDIOBUFFER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_CAUDIOBUFFER_H_

#include <cstdint>
#include <memory>

// Collects captured stereo sound, interleaved, until an audio encoder has a
// whole frame of it. The storage is twice the nominal size (one encoder
// frame) so that a packet can be taken while part of a frame waits; it is
// made once by SetSize and never grows.
class CAudioBuffer {
 public:
  CAudioBuffer() = default;
  CAudioBuffer(const CAudioBuffer&) = delete;
  CAudioBuffer& operator=(const CAudioBuffer&) = delete;

  // Storage for 2 x `bytes`; -1 (with nothing held) when `bytes` is not
  // positive or the storage cannot be had, else 0. Empties the buffer.
  int SetSize(int bytes);

  // Appends bytesPerChannel / 4 stereo frames of 32-bit samples, left and
  // right interleaved; -1 with nothing appended when they do not fit.
  int AppendStereo(const float* left, const float* right, uint32_t bytesPerChannel);

  // Drops `bytes` from the front (at most what is held).
  void Consume(int bytes);

  // Takes `count` samples of `bytesPerSample` bytes from the front: as they
  // are, or with `scale` as floats times 32768 (samples of 4 bytes are
  // floats, of 8 bytes doubles). Returns `count`, or 0 with nothing taken
  // when fewer are held or a scaled sample is neither 4 nor 8 bytes.
  int ReadScaled(float* out, int count, bool scale, int bytesPerSample);

  // Drops everything held and the time stamp.
  void Clear() {
    m_Used = 0;
    m_TimeStamp = 0;
  }

  int Capacity() const { return m_Capacity; }
  int Used() const { return m_Used; }
  int Free() const { return 2 * m_Capacity - m_Used; }
  const uint8_t* Data() const { return m_Data.get(); }

  // Time stamp of the first sound held; 0 when unset.
  uint32_t TimeStamp() const { return m_TimeStamp; }
  void SetTimeStamp(uint32_t timeStamp) { m_TimeStamp = timeStamp; }

 private:
  int m_Capacity = 0;
  int m_Used = 0;
  std::unique_ptr<uint8_t[]> m_Data;
  uint32_t m_TimeStamp = 0;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_CAUDIOBUFFER_H_
