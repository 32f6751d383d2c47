#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOENCODERX264_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOENCODERX264_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSVideoEncoder.h"
#include "bridges/QVx264Bridge/QVx264Bridge.h"
#include "common/Event.h"

struct VSBulletinBoard;
class x264EncoderHelperThread;

// The H.264 encoder stage ("VideoStream_Encoder_Video_x264", facility type
// 10). Every picture from the video reader is converted by the filter into
// one I420 buffer, cut into 1 to 4 horizontal stripes (the feature board's
// video stream count), and each stripe is encoded by its own instance of the
// bridge library QVx264Bridge.so: stripe 0 on the encoder's worker thread,
// the others on one helper thread each. Each stripe's output goes downstream
// as a tEncodedStripe with its index, on the thread that encoded it.
//
// Until a geometry record with the open bit has been handled there are no
// encoders: pictures are still filtered, so the reader goes on, but nothing
// is encoded. All buffers of the picture path are made when a geometry
// record is handled, none per picture.
class VSVideoEncoderx264 : public VSVideoEncoder {
 public:
  static constexpr const char* kFacilityName = "VideoStream_Encoder_Video_x264";
  enum { kMaxStripes = 4, kMsgReconfig = ST_MSG_FIRST_AVAILABLE };
  static constexpr int kRetrySleepMs = 33;
  static constexpr unsigned kDefaultRetryLimit = 100;

  // Opens the bridge beside the executable at Init.
  VSVideoEncoderx264();
  // Opens the bridge at `bridgePath` (a full path) at Init.
  explicit VSVideoEncoderx264(const std::string& bridgePath);

  // Opens the bridge and reads the build context "VS_BulletinBoard".
  bool Init() override;
  // A picture from the reader; kinds with any of bits 4 to 7 mark the first
  // picture after a row-pitch change.
  void OnDataReady(int kind, void* picture) override;
  // From the filter: the picture has been read. Passed upstream.
  void OnDataRequest(int kind, void* payload) override;
  // Has the worker leave its loop and waits until it has cleaned up.
  void PreStop() override;
  // Row-pitch records are queued for the next marked picture; others are
  // handled on the worker thread.
  void OnReconfig(tVideoConfig* config) override;

  int GetState() const { return m_State.load(); }
  unsigned GetStripeCount() const { return m_StripeCount; }
  unsigned GetRetryLimit() const { return m_RetryLimit; }
  uint64_t GetTotalEncodedBytes() const { return m_TotalBytes.load(); }

  // QVx264Bridge.so in the folder of the running executable.
  static std::string DefaultBridgePath();

 protected:
  ~VSVideoEncoderx264() override;

  void OnWorkStart() override;
  void OnWorkStop() override;
  void OnWorkDone() override;
  void DoWork() override;
  void OnMessage(talk_base::Message* message) override;

 private:
  friend class x264EncoderHelperThread;

  struct BridgeEntryPoints {
    QVx264BridgeInitFn init = nullptr;
    QVx264BridgeAllocFn alloc = nullptr;
    QVx264BridgeFreeFn free = nullptr;
    QVx264BridgeSetPlaneBufferFn setPlaneBuffer = nullptr;
    QVx264BridgeGetPlaneAddrFn getPlaneAddr = nullptr;
    QVx264BridgeEncodeFrameFn encodeFrame = nullptr;
    QVx264BridgeMemMallocFn memMalloc = nullptr;
    QVx264BridgeMemFreeFn memFree = nullptr;
  };

  bool OpenBridge();
  bool ResolveEntryPoints();
  void CloseBridge();

  void HandleReconfig(tVideoConfig* config);
  void OpenEncoders(const tVideoConfig& config);
  tX264Param MakeParam(const tVideoConfig& config) const;
  int AllocateInstances(int width, int height, uint8_t* external);
  bool AllocatePlaneBuffer(int width, int height, uint8_t* external);
  void AssignPlanes(int width, int height, int regularHeight);
  void ReleaseInstances();
  bool HasInstances() const { return m_Instances && m_Instances[0] != nullptr; }

  void TakeRowPitchRecord();
  void FilterPicture(void* picture);
  bool EncodePicture();
  // Encodes stripe `index` of the planes and emits it: its size, or -1 when
  // the bridge gave nothing within the retries. On the stripe's own thread.
  int EncodeStripe(unsigned index);

  void MakeStripeThreads();
  void StartStripeThreads();
  void StopStripeThreads();

  const std::string m_BridgePath;
  void* m_hLibrary = nullptr;
  BridgeEntryPoints m_Bridge;

  // Read by the producer's thread (PreStop) and the stripe threads.
  std::atomic<int> m_State;
  VSBulletinBoard* m_pBoard = nullptr;
  unsigned m_StripeCount = 1;
  unsigned m_ProcessorCount = 0;
  unsigned m_RetryLimit = kDefaultRetryLimit;

  // Changed only on the worker between pictures, while no stripe encodes.
  std::unique_ptr<tX264Instance*[]> m_Instances;
  uint8_t* m_pPlaneBuffer = nullptr;
  bool m_bOwnsBuffer = true;
  // Instance 0's plane table, the filter's destination; null while there
  // are no instances, so that nothing writes into released planes.
  uint8_t** m_pPlaneTable = nullptr;
  int m_Width = 0;
  int m_Height = 0;
  std::atomic<uint64_t> m_TotalBytes{0};  // stripe 0 only

  // Handed over by the reader's thread.
  std::atomic<void*> m_pCurrentPicture{nullptr};
  std::atomic<bool> m_bReconfigured{false};

  std::vector<x264EncoderHelperThread*> m_StripeThreads;  // owned; ended by Destroy

  Event m_FrameEvent{false, false};    // a picture arrived, or the worker must look at its state
  Event m_StopEvent{false, false};     // the owner is destroying the worker
  Event m_StoppedEvent{true, false};   // the worker has cleaned up (state 1004)
  std::mutex m_RowPitchMutex;          // guards m_RowPitchQueue
  std::deque<std::unique_ptr<tVideoConfig>> m_RowPitchQueue;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOENCODERX264_H_
