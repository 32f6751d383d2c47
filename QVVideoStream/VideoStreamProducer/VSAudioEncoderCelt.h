#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOENCODERCELT_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOENCODERCELT_H_

#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/CAudioBuffer.h"
#include "QVVideoStream/VideoStreamProducer/VSAudioEncoder.h"
#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"

struct OpusCustomMode;
struct OpusCustomEncoder;

// The default sound encoder ("VideoStream_Encoder_Audio_Celt", facility
// type 6): stereo float sound from the audio reader is collected into whole
// CELT frames of FrameSize samples, each encoded at a variable bit rate
// near 64 kbit/s and sent downstream as a tEncodedAudioFrame. It runs on
// the sound device's callback thread and allocates nothing there.
//
// A packet may hold more than one frame: every whole frame is encoded in
// the same call. A frame's time stamp is that of the first packet still
// held plus the duration of the samples encoded since, so frames keep their
// true spacing whatever the packet size.
class VSAudioEncoderCelt : public VSAudioEncoder {
 public:
  static constexpr const char* kFacilityName = "VideoStream_Encoder_Audio_Celt";
  static constexpr int kBitRate = 64000;
  static constexpr int kChannels = 2;
  static constexpr int kOutputBytes = 10000;

  VSAudioEncoderCelt() = default;
  ~VSAudioEncoderCelt() override;

  // Makes the codec for m_AudioConfig (stereo 32-bit float) and the buffer;
  // false, with everything made so far undone, when it cannot.
  bool Init() override;
  // A tAudioPackage from the reader (kind 1).
  void OnDataReady(int kind, void* package) override;
  void Start() override {}
  void Stop(bool deleteSelf) override;

  // The bytes of one frame in the buffer.
  int FrameBytes() const { return m_FrameBytes; }

 private:
  bool SupportedFormat() const;
  bool CreateCodec();
  void DestroyCodec();
  void Restart(uint32_t timeStamp);
  void TakePacket(const float* left, const float* right, uint32_t bytesPerChannel, uint32_t timeStamp);
  void EncodeWholeFrames();
  uint32_t NextFrameTime() const;

  int m_FrameBytes = 0;
  CAudioBuffer m_Buffer;
  // Samples per channel encoded since the buffer's time stamp was taken.
  uint64_t m_SamplesSinceTimeStamp = 0;
  OpusCustomMode* m_pMode = nullptr;
  OpusCustomEncoder* m_pEncoder = nullptr;
  uint8_t m_Output[kOutputBytes];
  tEncodedAudioFrame m_Record{};
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOENCODERCELT_H_
