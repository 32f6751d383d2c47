#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOCLIENTSETTING_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOCLIENTSETTING_H_

#include <cstdint>

// What the receiver is told about the sound once per run (8 bytes on the
// wire, big-endian, in this order). All zero without sound; {0, 1, 1} when
// the sound travels inside the muxed stream.
struct tAudioClientSetting {
  int32_t samplesPerSec;
  int16_t bitsPerSample;
  int16_t frameSize;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOCLIENTSETTING_H_
