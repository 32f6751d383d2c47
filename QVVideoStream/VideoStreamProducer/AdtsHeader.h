#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_ADTSHEADER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_ADTSHEADER_H_

#include <cstdint>

// The 7-byte ADTS header in front of every AAC frame we send: MPEG-2 id,
// low complexity, no CRC, variable bit rate (buffer fullness 0x7FF), one raw
// data block. The encoder library gives bare frames; receivers and the
// transport stream muxer expect them framed this way.
class AdtsHeader {
 public:
  static constexpr int kSize = 7;
  // The 13-bit frame length counts the header too.
  static constexpr int kMaxFrameLength = (1 << 13) - 1;

  // The sampling frequency index of the header, or -1 for a rate that ADTS
  // cannot state.
  static int SampleRateIndex(int samplesPerSec);

  // Writes the header for a frame of `payloadBytes` after it. False, with
  // nothing written, when the rate or the channel count cannot be stated or
  // the frame is longer than the length field holds.
  static bool Write(uint8_t* out, int samplesPerSec, int channels, int payloadBytes);
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_ADTSHEADER_H_
