#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSSTREAMINGGATE_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSSTREAMINGGATE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSAudioClientSetting.h"
#include "QVVideoStream/VideoStreamProducer/VSPaceWordReader.h"
#include "QVVideoStream/VideoStreamProducer/VSPipelineStage.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoConfig.h"
#include "base/sigslot.h"

class QVStream;
class QVStreamHub;
class VSCryptor;
struct VSBulletinBoard;

// The last stage of the pipeline: writes every encoded picture and sound
// frame to its stream of the session as an 8-byte header (length, time
// stamp; little-endian) followed by the payload, enciphered when asked; sends
// the audio configuration once per run; and reads the receiver's pace-control
// word before every picture, from which it derives a smaller picture when
// the receiver asks for one.
//
// Threads: PaceControl runs on the video reader's worker, the picture sends
// on the encoder thread of each stripe (one stripe per sub-stream, so each
// sub-stream's buffer has one writer), the sound send on the sound callback
// thread, OnAudioConfig and Stop on the producer's worker. The paths share
// only the atomic flags and the cipher, which is not changed after Init.
class VSStreamingGate : public VSPipelineStage, public sigslot::has_slots<> {
 public:
  enum {
    kFrameHeaderSize = 8,
    kAudioPayloadLimit = 10000,
    kAudioConfigSize = 8,
    kPaceWordSize = 4,
    kMaxVideoStreams = 4,
    // Room each sub-stream's frame buffer starts with; it grows for a larger
    // picture and keeps that size.
    kInitialVideoFrameRoom = 256 * 1024,
  };
  static constexpr uint32_t kPaceNoChange = VSPaceWordReader::kNoChange;
  static constexpr uint32_t kPaceFullSize = VSPaceWordReader::kFullSize;
  static constexpr uint32_t kPaceOneAndHalf = VSPaceWordReader::kOneAndHalf;
  static constexpr uint32_t kPaceHalf = VSPaceWordReader::kHalf;
  static constexpr uint32_t kPaceIgnored = VSPaceWordReader::kIgnored;
  static constexpr int kAudioConfigTimeoutSeconds = 10000;
  static constexpr uint32_t kTaggedLengthMask = 0x00FFFFFF;

  // The cipher's IV library is looked up beside the executable, or at
  // `ivLibraryPath` when one is given.
  VSStreamingGate();
  explicit VSStreamingGate(const std::string& ivLibraryPath);
  ~VSStreamingGate() override;

  // Reads the build context and the options. False when there is no build
  // context, or when encryption is on and frames could not be enciphered as
  // a receiver expects (bad key, unsupported key length, no IV library):
  // nothing then goes out in the clear instead.
  bool Init() override;
  void OnDataReady(int kind, void* payload) override;
  void OnDataRequest(int kind, void* payload) override {}
  virtual bool Init(bool video, bool sendMedia);
  // Once per captured picture, before it is handed on. False ends the run:
  // the pace-control stream failed or ended, or the gate is stopping.
  virtual bool PaceControl();
  virtual void OnAudioConfig(tAudioClientSetting* setting);
  virtual void SendVideo(void* record);
  virtual void SendAudio(void* record);
  virtual void SendVideoTagged(void* record);
  // Sound has no tagged form on the wire: the same as SendAudio.
  virtual void SendAudioTagged(void* record);

  // Takes the streams of the session from the hub; call after Init, before
  // the run. The gate holds a reference on each until it is destroyed.
  void SetStreamHub(QVStreamHub* hub);
  // The run is ending: a pace-control read waiting for the receiver is
  // woken (by closing the pace-control stream; the session's streams close
  // with it anyway) and nothing further is sent.
  void Stop();

  int GetVideoStreamCount() const { return m_VideoStreamCount; }
  const tVideoConfig& GetVideoConfig() const { return m_VideoConfig; }
  bool IsExiting() const { return m_bExiting.load(); }

  sigslot::signal<tVideoConfig*> SignalReconfig;

 private:
  // One video sub-stream and the buffer its frames are built in.
  struct VideoLane {
    QVStream* stream = nullptr;
    std::vector<uint8_t> frame;
    // Set when a write timed out part way: the receiver's framing on this
    // stream is lost, so nothing more is written to it.
    std::atomic<bool> broken{false};
  };
  enum PaceRead { kPaceRead, kPaceTimedOut, kPaceFailed };

  bool ReadOptions();
  void SendPicture(const void* record, bool tagged);
  bool WritePicture(VideoLane* lane, size_t frameSize);
  PaceRead ReadPaceWord(uint32_t* word);
  bool EncipherInPlace(uint8_t* payload, uint32_t length, uint32_t timeStamp);
  // Sets the exiting flag and reports 1007 the first time.
  void Exit();
  static QVStream* TakeStream(QVStreamHub* hub, unsigned type);
  static void PutWord(uint8_t* at, uint32_t value);

  const std::string m_IVLibraryPath;
  VSBulletinBoard* m_pBoard = nullptr;
  QVStreamHub* m_pHub = nullptr;
  VideoLane m_Video[kMaxVideoStreams];
  int m_VideoStreamCount = 0;
  QVStream* m_pAudioStream = nullptr;
  QVStream* m_pAudioConfigStream = nullptr;  // the hub's 4096
  QVStream* m_pPaceStream = nullptr;         // the hub's 2048

  bool m_bVideo = false;
  bool m_bSendMedia = false;
  bool m_bTagged = false;
  bool m_bEncryption = false;
  std::unique_ptr<VSCryptor> m_pCryptor;

  // Pace-control path (the video reader's worker).
  tVideoConfig m_VideoConfig{};
  int m_HeadingCount = 0;
  bool m_bFirstReconfig = true;
  VSPaceWordReader m_PaceReader;  // keeps a word's bytes across a woken read

  // Sound path (the sound callback thread).
  uint8_t m_AudioFrame[kFrameHeaderSize + kAudioPayloadLimit] = {};
  uint32_t m_AudioTimeBase = 0;  // 0: unset

  std::atomic<bool> m_bExiting{false};
  std::atomic<bool> m_bStopping{false};
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSSTREAMINGGATE_H_
