#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPAYLOADS_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPAYLOADS_H_

#include <cstdint>

// The records that travel on SignalDataReady between stages. They and the
// bytes they point to belong to the emitting stage and are valid only during
// the signal call: receivers copy what they keep.

// One encoded picture stripe (kind kVSKind_Picture), from the video encoder.
struct tEncodedStripe {
  uint32_t stripeIndex;  // also the video sub-stream index, 0 to 3
  uint32_t size;         // the tagged send form reads the low 24 bits as the length
  const uint8_t* data;
  uint64_t keyFrame;     // non-zero for a key frame
};

// One encoded sound frame (kind kVSKind_Sound), from an audio encoder.
struct tEncodedAudioFrame {
  uint32_t size;
  uint32_t timeStamp;
  const uint8_t* data;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPAYLOADS_H_
