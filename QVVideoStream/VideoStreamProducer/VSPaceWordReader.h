#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPACEWORDREADER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPACEWORDREADER_H_

#include <cstddef>
#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/VSVideoConfig.h"

// The receiver's pace-control words as the streaming gate reads them: four
// bytes, little-endian, one before every picture. The receiver decides the
// bytes, so this is the gate's parser of outside input; it is kept apart
// from the stream so that it can be tested and fuzzed on its own.
//
// A read that a wake or a time-out cuts short leaves part of a word. Those
// bytes are kept for the next read: dropping them would shift every later
// word. One reader belongs to one pace-control path; it has no lock.
class VSPaceWordReader {
 public:
  static constexpr size_t kWordSize = 4;
  static constexpr uint32_t kNoChange = 0x66180000;
  static constexpr uint32_t kFullSize = 0x66180011;
  static constexpr uint32_t kOneAndHalf = 0x66180012;
  static constexpr uint32_t kHalf = 0x66180013;
  static constexpr uint32_t kIgnored = 0xDEADBEAF;

  // Where the next bytes of the word go, and how many are still missing.
  uint8_t* Space() { return m_Bytes + m_Fill; }
  size_t Missing() const { return kWordSize - m_Fill; }
  // `got` bytes arrived at Space(); more than Missing() are never counted.
  void Received(size_t got);
  bool Complete() const { return m_Fill == kWordSize; }
  // The word whose bytes have all arrived; the next word starts empty.
  // 0 while the word is not complete.
  uint32_t TakeWord();

  // Applies a word to the picture geometry: a word that asks for a size
  // sets the scale, derives the even destination size from the source size
  // and marks the encoders for release. True when it did; words below
  // kFullSize and kIgnored change nothing.
  static bool Apply(uint32_t word, tVideoConfig* config);

 private:
  uint8_t m_Bytes[kWordSize] = {};
  size_t m_Fill = 0;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPACEWORDREADER_H_
