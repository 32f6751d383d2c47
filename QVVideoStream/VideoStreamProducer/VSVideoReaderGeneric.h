#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOREADERGENERIC_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOREADERGENERIC_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "QVVideoStream/VideoStreamProducer/VSPictureRate.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoReader.h"
#include "common/Event.h"
#include "common/QVConfigurable.h"

class VSFrameBuffer;
class VSFrameBufferList;
class VSPictureSchedule;
struct VSBulletinBoard;

// The picture reader stage over any VideoFrameReader ("VS_Video_Reader_Generic",
// facility type 11). On its worker thread ("VSVideoReader") it captures at
// the play's picture rate (the build context's, on an absolute schedule;
// unpaced as fast as the rest allows) into the source's ring of frame
// buffers, follows the mirror area, waits until the encoder has taken the
// previous picture and the receiver's pace control allows the next, and
// while suspended shows the last picture again now and then so the
// receiver's picture stays alive.
class VSVideoReaderGeneric : public VSVideoReader, public QVConfigurable {
 public:
  static constexpr const char* kFacilityName = "VS_Video_Reader_Generic";
  static constexpr const char* kMirrorAreaChange = "QV_Desktop_MirrorArea_Change";
  static constexpr const char* kMirrorArea = "QV_Desktop_MirrorArea";
  static constexpr const char* kMirrorAreaTop = "QV_Desktop_MirrorArea_Top";
  static constexpr const char* kMirrorAreaLeft = "QV_Desktop_MirrorArea_Left";
  static constexpr const char* kMirrorAreaWidth = "QV_Desktop_MirrorArea_Width";
  static constexpr const char* kMirrorAreaHeight = "QV_Desktop_MirrorArea_Height";

  // Worker messages; 100 to 104 are the source's reconfiguration codes.
  enum {
    kMsgDisplayWillChange = 100,
    kMsgDisplayChanged101 = 101,
    kMsgDisplayChanged103 = 103,
    kMsgDisplayChanged104 = 104,
    kMsgMirrorAreaChanged = 105,
    kMsgMirrorAreaSwitched = 106,
    kMsgSuspend = 200,
    kMsgResume = 201,
  };
  // Passes while suspended between two showings of the saved picture.
  static constexpr int kReEmitPasses = 60;
  static constexpr int kDisplaySettleMs = 500;
  // The configuring wait and the pause after a failed capture when nothing
  // else paces the loop.
  static constexpr int kIdleWaitMs = 10;
  // How often PreStop looks whether the loop has ended.
  static constexpr int kPreStopPollMs = 100;

  VSVideoReaderGeneric();

  using VSVideoReader::Init;
  bool Init(VideoFrameReader* source) override;
  // The encoder has taken the picture.
  void OnDataRequest(int kind, void* payload) override;
  void Suspend() override;
  void Resume() override;
  // Ends the capture loop and waits until it has.
  void PreStop() override;
  void OnReconfig(int code, void* data) override;

  int GetState() const { return m_State.load(); }

 protected:
  ~VSVideoReaderGeneric() override;

  void Prepare() override {}
  void OnOptionChanged(const std::string& name, const QVObj& value) override;
  void OnWorkStart() override;
  void OnWorkStop() override;
  void OnWorkDone() override;
  void DoWork() override;
  void OnMessage(talk_base::Message* message) override;

 private:
  bool MakeFrameBuffers(const char* tag);
  void FitInto(int width, int height);
  void OnDisplayChanged();
  void OnMirrorAreaChanged();
  void OnMirrorAreaSwitched(bool on);
  void ReEmitWhileSuspended();
  // Waits until the next picture is due.
  void Pace(VSPictureSchedule* schedule);
  // One pass of the loop; false ends it.
  bool CapturePass();
  void SaveForSuspension();
  void ReleaseSavedCopy();
  void ReportExit();
  int ReadIntOption(const char* key);

  VSBulletinBoard* m_pBoard = nullptr;
  VSFrameBufferList* m_pList = nullptr;  // the source's
  VSFrameBuffer* m_pBuffer = nullptr;
  void* m_pSaved = nullptr;  // a copy of the last picture, for suspension

  // Read by PreStop (producer's worker).
  std::atomic<int> m_State{kState_Created};

  // Worker thread only, after OnWorkStart.
  VSPictureRate m_Rate;
  uint32_t m_TargetWidth = 0;
  uint32_t m_TargetHeight = 0;
  int32_t m_FullWidth = 0;
  int32_t m_FullHeight = 0;
  QVSRect m_SourceRect{};
  QVSRect m_FrameRect{};
  int32_t m_FitWidth = 0;
  int32_t m_FitHeight = 0;
  int32_t m_OffsetX = 0;
  int32_t m_OffsetY = 0;
  bool m_bBuffersReady = false;
  bool m_bRestartRing = false;
  bool m_bSuspended = false;
  bool m_bSuspendRequested = false;
  bool m_bMirrorArea = false;
  int m_ReEmitCounter = 0;

  // Set on the source's thread.
  std::atomic<bool> m_bConfiguring{false};
  std::atomic<bool> m_bReconfigured{false};

  Event m_FrameEvent{false, true};    // the encoder took the picture
  Event m_StopEvent{false, false};    // the owner destroys the worker
  Event m_LoopEnded{true, false};     // the loop has set 1004
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOREADERGENERIC_H_
