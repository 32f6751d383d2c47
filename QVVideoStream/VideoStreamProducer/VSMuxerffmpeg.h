#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXERFFMPEG_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXERFFMPEG_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSMuxTimeline.h"
#include "QVVideoStream/VideoStreamProducer/VSMuxer.h"
#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct VSBulletinBoard;

// Packs the encoded H.264 stripes and AAC frames into an MPEG transport
// stream at a 90 kHz time base: one H.264 stream per picture stripe, one
// AAC stream (index 0, when there is sound). Every packet is written and
// flushed at once, so a stream that has nothing to say holds no other back.
// The packets are stamped by VSMuxTimeline: the sound by its samples, the
// pictures where the sound was when they came. A paced play's picture rate
// (the build context's) is named as the picture streams' rate and each
// picture's duration; an unpaced play names none.
//
// Live mode ("VS_Mux_ffmpeg"): the stream goes out through a writer of 1880
// bytes (ten transport packets) into a frame buffer. Once every stripe of a
// picture is in, the buffer is emitted on SignalDataReady as one
// tEncodedStripe of sub-stream 0 (the bytes, their count, the picture's
// key-frame flag), with kind kVSKind_Picture | kKindMuxed: the gate sends
// it as one frame on the first video stream, where a receiver told that the
// sound is muxed reads the transport stream. So one frame goes out per
// picture, as one pace-control word is read per picture. Sound muxed
// between two pictures waits in the buffer and rides with the next one,
// up to kHeldSoundLimit bytes of it.
// File mode: the stream is written to the file.
//
// Sound arrives on the sound callback thread and pictures on the encoder's
// threads; one lock serialises everything that touches the format context
// and the frame being assembled. A frame is completed under that lock and
// emitted after it is let go, so the sound thread does not wait while the
// frame is on its way out.
class VSMuxerffmpeg : public VSMuxer {
 public:
  static constexpr const char* kFacilityName = "VS_Mux_ffmpeg";
  static constexpr int kWriterBufferSize = 1880;
  static constexpr int kMaxVideoStreams = VSMuxTimeline::kMaxPictureStreams;
  // Marks the muxer's own output, so that a muxer behind another one does
  // not take transport stream bytes for a picture.
  static constexpr int kKindMuxed = 32;
  static constexpr uint32_t kStripeLengthMask = 0x00FFFFFF;
  static constexpr int kSoundFrameLength = 1024;
  static constexpr int kSoundBitRate = 128000;
  static constexpr uint32_t kH264StreamType = 0x1B;
  // Room the frame buffers start with; they grow for a larger picture and
  // keep that size.
  static constexpr size_t kInitialFrameRoom = 256 * 1024;
  // Sound held for a picture that does not come (about three seconds of
  // it, counted in the transport bytes the sound took): further sound is
  // left out until a picture takes what is held.
  static constexpr size_t kHeldSoundLimit = 64 * 1024;

  // Live mode.
  VSMuxerffmpeg();
  // File mode, writing `fileName`.
  explicit VSMuxerffmpeg(const std::string& fileName);
  ~VSMuxerffmpeg() override;

  using VSMuxer::Init;
  // Sets the stream up for the media it will get; false (with a log line)
  // when the build context is missing or the stream or file cannot be made.
  bool Init(bool video, bool audio) override;
  // kind 1: a tEncodedAudioFrame; kind 0: a tEncodedStripe; others ignored.
  void OnDataReady(int kind, void* payload) override;

  // The host clock the packets are stamped from, in nanoseconds of any
  // origin; the steady clock unless a test drives its own. Set before the
  // first packet.
  using HostClock = std::function<int64_t()>;
  void SetHostClock(HostClock clock);

  int VideoStreamCount() const { return m_VideoStreamCount; }
  bool HasAudio() const { return m_pAudioStream != nullptr; }

 private:
  bool OpenContext();
  bool AddAudioStream();
  bool AddVideoStreams();
  bool OpenFile();
  bool WriteHeaderOnce();
  void MuxSound(const tEncodedAudioFrame& frame);
  // Muxes a stripe; when that completes a frame, takes `handing` and makes
  // the frame the outgoing one.
  void MuxStripe(const tEncodedStripe& stripe, std::unique_lock<std::mutex>* handing);
  void MuxPicture(const tEncodedStripe& stripe);
  bool HoldsStripe(uint32_t index) const;
  bool HoldsWholePicture() const;
  void CompleteFrame(std::unique_lock<std::mutex>* handing);
  void WritePacket(AVStream* stream, const uint8_t* data, uint32_t size, int64_t dts, int64_t duration,
                   bool key);
  void Close();
  static int OnWrite(void* opaque, uint8_t* data, int size);
  static int64_t SteadyNanoseconds();

  const bool m_bFileMode;
  const std::string m_FileName;
  // Serialises every use of the format context, the packet, the timeline
  // and the frame being filled: the sound and picture threads both mux.
  std::mutex m_WriteMutex;
  // Held from a frame's completion (under the write lock) until it has been
  // emitted, so that frames leave in the order they were completed.
  std::mutex m_HandOverMutex;
  VSBulletinBoard* m_pBoard = nullptr;
  AVFormatContext* m_pContext = nullptr;
  AVIOContext* m_pWriter = nullptr;  // live mode only
  AVPacket* m_pPacket = nullptr;
  AVStream* m_pAudioStream = nullptr;
  AVStream* m_pVideoStreams[kMaxVideoStreams] = {};
  int m_VideoStreamCount = 0;
  int64_t m_PictureDuration = 0;
  int64_t m_SoundDuration = 0;
  HostClock m_HostClock = &VSMuxerffmpeg::SteadyNanoseconds;
  std::unique_ptr<VSMuxTimeline> m_pTimeline;
  bool m_bInitialised = false;
  bool m_bHeaderPending = false;
  bool m_bHeaderFailed = false;
  bool m_bSoundDropped = false;  // logged once per stretch without pictures

  // Live mode: the frame being assembled (what the writer handed over since
  // the last frame left); of its bytes, how many the sound took; which
  // stripes of its picture it holds; whether that picture is a key frame.
  struct FrameInAssembly {
    std::vector<uint8_t> bytes;
    size_t soundBytes = 0;
    uint32_t stripesHeld = 0;
    bool key = false;
  };
  FrameInAssembly m_Frame;
  // The frame on its way out (under m_HandOverMutex).
  std::vector<uint8_t> m_Outgoing;
  tEncodedStripe m_OutgoingRecord{};
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXERFFMPEG_H_
