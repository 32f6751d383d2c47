#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOENCODERAAC_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOENCODERAAC_H_

#include <cstdint>
#include <memory>

#include "QVVideoStream/VideoStreamProducer/AdtsHeader.h"
#include "QVVideoStream/VideoStreamProducer/CAudioBuffer.h"
#include "QVVideoStream/VideoStreamProducer/VSAudioEncoder.h"
#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// The AAC sound encoder ("VideoStream_Encoder_Audio_AAC"), for receivers
// that ask for AAC and for the transport stream muxer: stereo sound from the
// audio reader is collected into whole encoder frames and encoded as MPEG-2
// low complexity AAC with temporal noise shaping, each frame sent on as a
// tEncodedAudioFrame holding one ADTS frame. It runs on the sound device's
// callback thread and allocates nothing of its own there.
//
// The reader's samples are 32-bit floats in [-1, 1] (PCMFormat 0), taken as
// they are, or, with any other PCMFormat, signed 16-bit integers. The
// shared buffer moves every channel in 4-byte units, so 16-bit sound is held
// as pairs of samples of one channel: L L R R.
//
// Every whole frame that a packet completes is encoded in the same call. A
// frame's time stamp is that of the first packet still held plus the
// duration of the samples encoded since. The encoder hands its frames out
// later than it takes them (its delay, and the block of silence that leads
// its stream), so each record carries the time stamp of the sound it holds,
// found by the frame's position in the stream, not that of the frame just
// taken. While the encoder fills its delay, the records it emits have byte
// count 0.
class VSAudioEncoderAAC : public VSAudioEncoder {
 public:
  static constexpr const char* kFacilityName = "VideoStream_Encoder_Audio_AAC";
  static constexpr int kChannels = 2;
  // The encoder's frame, in samples per channel.
  static constexpr int kFrameLength = 1024;
  static constexpr int kBitRatePerChannel = 64000;
  // Silent packets feed the encoder a block of silence at most this often
  // (milliseconds of the packets' clock), so that its delay holds no old
  // sound when sound comes back.
  static constexpr uint32_t kIdleFeedInterval = 3;

  VSAudioEncoderAAC() = default;
  ~VSAudioEncoderAAC() override;

  // Opens the codec for m_AudioConfig (stereo, an ADTS sample rate) and
  // makes the buffers; false, with everything made so far undone, when it
  // cannot.
  bool Init() override;
  // A tAudioPackage from the reader (kind 1).
  void OnDataReady(int kind, void* package) override;
  void Start() override {}
  void Stop(bool deleteSelf) override;

  // Samples of all channels in one encoder frame.
  int InputSamples() const { return kFrameLength * kChannels; }
  // Bytes the buffer holds for one encoder frame.
  int FrameBytes() const { return InputSamples() * m_SampleBytes; }

 private:
  bool SupportedFormat() const;
  bool OpenCodec();
  bool MakeBuffers();
  void CloseCodec();
  void OnSilence(uint32_t timeStamp);
  void Restart(uint32_t timeStamp);
  void TakePacket(const void* left, const void* right, uint32_t bytesPerChannel, uint32_t timeStamp);
  void EncodeWholeFrames();
  void SplitHeldFrame();
  void SplitFloatFrame(float* left, float* right) const;
  void SplitPcm16Frame(float* left, float* right) const;
  // Sends the planes of m_pFrame, whose sound began at `timeStamp`; then
  // every frame the encoder has ready goes out as a record, or one empty
  // record stamped `timeStamp` when none is.
  void EncodeFrame(uint32_t timeStamp);
  // A block of silence at `timeStamp`; what it gives is discarded.
  void EncodeSilence(uint32_t timeStamp);
  bool SendFrame();
  // The next encoded frame into m_Output behind its header; its length, 0
  // when the encoder has none ready, -1 when it failed. `pts`: the stream
  // position, in samples, of the sound it holds.
  int ReceiveAdtsFrame(int64_t* pts);
  void RememberStamp(int64_t pts, uint32_t timeStamp);
  // When the sound at stream position `pts` began.
  uint32_t StampAt(int64_t pts, uint32_t fallback) const;
  uint32_t NextFrameTime() const;
  void Emit(uint32_t bytes, uint32_t timeStamp);

  int m_SampleBytes = 0;
  CAudioBuffer m_Buffer;
  // Samples per channel encoded since the buffer's time stamp was taken.
  uint64_t m_SamplesSinceTimeStamp = 0;
  // One frame copied out of the buffer, before it is split into planes.
  std::unique_ptr<float[]> m_Conversion;
  AVCodecContext* m_pCodec = nullptr;
  AVFrame* m_pFrame = nullptr;
  AVPacket* m_pPacket = nullptr;
  int64_t m_NextPts = 0;
  // The time stamps of the last frames sent, by stream position; enough for
  // the encoder's delay.
  struct SentFrame {
    int64_t pts;
    uint32_t timeStamp;
  };
  static constexpr int kSentFrames = 8;
  SentFrame m_SentFrames[kSentFrames] = {};
  int m_SentCount = 0;
  uint8_t m_Output[AdtsHeader::kMaxFrameLength] = {};
  tEncodedAudioFrame m_Record{};
  uint32_t m_LastIdleFeed = 0;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOENCODERAAC_H_
