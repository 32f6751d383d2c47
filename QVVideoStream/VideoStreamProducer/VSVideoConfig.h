#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOCONFIG_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOCONFIG_H_

#include <cstdint>

// Bits of tVideoConfig::kind. A record of kind 8 alone carries only the kind
// and the row pitch; its other fields mean nothing.
enum VSVideoConfigKind : uint32_t {
  kVideoConfig_Open = 1,     // open the encoders at the destination size
  kVideoConfig_Release = 2,  // release the encoders
  kVideoConfig_RowPitch = 8, // the captured buffers have a new row pitch
};

// The picture reconfiguration record. It travels by pointer on one-argument
// signals (reader and gate to the producer's relay, producer to the video
// encoder, encoder to the filter); every receiver copies what it needs
// during the call.
struct tVideoConfig {
  uint32_t srcWidth;     // pixels of the captured picture
  uint32_t srcHeight;
  uint32_t pixelDepth;   // bits per pixel of the captured picture: 16, 24 or 32
  uint32_t dstWidth;     // the encoded picture
  uint32_t dstHeight;
  uint32_t curWidth;     // the picture the encoder runs at now
  uint32_t curHeight;
  float scale;           // source size / destination size: 1.0, 1.5 or 2.0
  uint32_t kind;         // VSVideoConfigKind bits
  void* planeBuffer;     // an external I420 buffer for the encoder, or null
  uint32_t bitRate;      // kbit/s for all stripes together; 0: the encoder's default
  uint32_t bufferSize;   // VBV buffer for all stripes; 0: half the per-stripe rate
  uint32_t rowPitch;     // bytes per row of the captured buffers (kind 8)
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOCONFIG_H_
