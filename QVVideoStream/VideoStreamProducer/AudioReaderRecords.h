#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIOREADERRECORDS_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIOREADERRECORDS_H_

#include <cstdint>

// The sound a reader delivers, filled by the reader's Init. The fields are
// in this order wherever the configuration is copied as six ints (the
// producer's build context, the audio encoders).
struct tAudioConfig {
  int32_t SamplesPerSec;
  int32_t BitsPerSample;
  int32_t Channels;
  int32_t BlockAlign;
  int32_t FrameSize;  // samples per channel of one encoded frame
  int32_t PCMFormat;
};
static_assert(sizeof(tAudioConfig) == 6 * sizeof(int32_t), "six ints, copied as such");

// One channel's samples of a packet.
struct tAudioBuffer {
  uint32_t numberChannels;  // interleaved channels in this buffer; 1 for planar sound
  uint32_t dataByteSize;
  void* data;
};

// The buffers of one packet: one buffer per channel.
struct tAudioBufferList {
  enum { kMaxBuffers = 8 };
  uint32_t numberBuffers;
  tAudioBuffer buffers[kMaxBuffers];
};

// One packet of sound (kind 1 on AudioReader::SignalDataReady). The record
// and its buffers belong to the reader and are rewritten by the next packet:
// receivers use them during the emission only.
struct tAudioPackage {
  uint32_t Size;            // bytes of each channel buffer; 0 for silence
  uint32_t TimeStemp;       // the millisecond clock when the packet was read
  tAudioBufferList* Data;   // null for silence
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIOREADERRECORDS_H_
