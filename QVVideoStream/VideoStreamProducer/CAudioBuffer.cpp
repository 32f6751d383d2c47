/*
 * Keeps the sound as one linear run of bytes at the front of the storage: AppendStereo writes at
 * offset m_Used, and ReadScaled copies from the start and lets Consume move the rest down. SetSize
 * must succeed before anything fits.
 */
#include "QVVideoStream/VideoStreamProducer/CAudioBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int kStereoFrameBytes = 2 * sizeof(float);

template <typename Sample>
void ScaleSamples(const uint8_t* in, float* out, int count) {
  for (int i = 0; i < count; ++i) {
    Sample sample;
    // Copied out bytewise, so the input needs no alignment for Sample.
    std::memcpy(&sample, in + i * sizeof(Sample), sizeof(Sample));
    out[i] = static_cast<float>(sample * 32768.0);
  }
}

}  // namespace

int CAudioBuffer::SetSize(int bytes) {
  m_Data.reset();
  m_Capacity = 0;
  Clear();
  // The upper bound keeps 2 * m_Capacity, which Free computes as an int, from overflowing.
  if (bytes <= 0 || bytes > std::numeric_limits<int>::max() / 2) return -1;
  m_Data.reset(new (std::nothrow) uint8_t[2 * static_cast<size_t>(bytes)]);
  if (!m_Data) return -1;
  m_Capacity = bytes;
  return 0;
}

int CAudioBuffer::AppendStereo(const float* left, const float* right, uint32_t bytesPerChannel) {
  const uint32_t frames = bytesPerChannel / sizeof(float);
  // Compared in whole frames of 8 bytes: 20 free bytes take 2 frames, and a third is refused.
  if (frames > static_cast<uint32_t>(Free() / kStereoFrameBytes)) return -1;
  // Byte copies: a consumer may have left the end at any byte offset.
  uint8_t* out = m_Data.get() + m_Used;
  for (uint32_t i = 0; i < frames; ++i, out += kStereoFrameBytes) {
    std::memcpy(out, left + i, sizeof(float));
    std::memcpy(out + sizeof(float), right + i, sizeof(float));
  }
  m_Used += static_cast<int>(frames) * kStereoFrameBytes;
  return 0;
}

void CAudioBuffer::Consume(int bytes) {
  bytes = std::clamp(bytes, 0, m_Used);
  // The two ranges can overlap, hence memmove. The time stamp stays as it was, so the caller must
  // account for the sound taken.
  std::memmove(m_Data.get(), m_Data.get() + bytes, static_cast<size_t>(m_Used - bytes));
  m_Used -= bytes;
}

int CAudioBuffer::ReadScaled(float* out, int count, bool scale, int bytesPerSample) {
  // Dividing here also keeps the product below within m_Used, so it cannot overflow.
  if (count <= 0 || bytesPerSample <= 0 || count > m_Used / bytesPerSample) return 0;
  const int bytes = count * bytesPerSample;
  if (!scale)
    std::memcpy(out, m_Data.get(), static_cast<size_t>(bytes));
  else if (bytesPerSample == sizeof(float))
    ScaleSamples<float>(m_Data.get(), out, count);
  else if (bytesPerSample == sizeof(double))
    ScaleSamples<double>(m_Data.get(), out, count);
  else
    return 0;
  Consume(bytes);
  return count;
}
