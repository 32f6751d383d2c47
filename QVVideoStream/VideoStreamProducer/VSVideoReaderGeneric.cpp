#include "QVVideoStream/VideoStreamProducer/VSVideoReaderGeneric.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSFrameBuffer.h"
#include "QVVideoStream/VideoStreamProducer/VSFrameBufferList.h"
#include "QVVideoStream/VideoStreamProducer/VSPictureSchedule.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "base/LogMessage.h"
#include "base/MessageData.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "common/QVSocket/QVUtilities.h"

namespace {

// A mirror-area edge inside [0, extent); a size that is not positive or
// runs past the frame reaches the frame's edge.
void ClampSpan(int extent, int* start, int* size) {
  if (extent <= 0) {
    *start = 0;
    *size = 0;
    return;
  }
  *start = std::clamp(*start, 0, extent - 1);
  if (*size <= 0 || *size > extent - *start) *size = extent - *start;
}

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

VSVideoReaderGeneric::VSVideoReaderGeneric() {
  SetName("VSVideoReader", this);
  AddOption(kMirrorAreaChange, QVObj(false));
  AddOption(kMirrorArea, QVObj(false));
  AddOption(kMirrorAreaTop, QVObj(static_cast<int32_t>(0)));
  AddOption(kMirrorAreaLeft, QVObj(static_cast<int32_t>(0)));
  AddOption(kMirrorAreaWidth, QVObj(static_cast<int32_t>(0)));
  AddOption(kMirrorAreaHeight, QVObj(static_cast<int32_t>(0)));
}

VSVideoReaderGeneric::~VSVideoReaderGeneric() {
  // No option hook may run into a half-destroyed reader.
  for (const char* key : {kMirrorAreaChange, kMirrorArea, kMirrorAreaTop, kMirrorAreaLeft, kMirrorAreaWidth,
                          kMirrorAreaHeight}) {
    RemoveOption(key);
  }
  ReleaseSavedCopy();
}

bool VSVideoReaderGeneric::Init(VideoFrameReader* source) {
  m_pBoard = static_cast<VSBulletinBoard*>(FacilityRegistry::Instance()->GetObject(VSBulletinBoard::kObjectName));
  if (m_pBoard == nullptr || m_pBoard->m_pFeatureBoard == nullptr || source == nullptr) {
    LOG(LS_ERROR) << "VSVideoReaderGeneric::Init: no " << VSBulletinBoard::kObjectName << " or no source";
    return false;
  }
  m_State = kState_Initialised;
  m_bReconfigured = false;
  return VSVideoReader::Init(source);
}

// ---------------------------------------------------------------- inputs

void VSVideoReaderGeneric::OnDataRequest(int kind, void* payload) { m_FrameEvent.Set(); }

void VSVideoReaderGeneric::Suspend() { worker()->Post(this, kMsgSuspend); }

void VSVideoReaderGeneric::Resume() { worker()->Post(this, kMsgResume); }

void VSVideoReaderGeneric::PreStop() {
  if (m_State.load() == kState_Stopped) return;
  int running = kState_Running;
  m_State.compare_exchange_strong(running, kState_Stopping);
  if (running != kState_Running && running != kState_Stopping) return;  // the loop never ran
  // Releases a loop waiting for the encoder; the loop signals its end.
  m_FrameEvent.Set();
  while (m_State.load() != kState_Stopped) {
    LOG(LS_INFO) << "dovrek: VSVideoReaderGeneric::PreStop - m_State != kState_Stopped";
    m_LoopEnded.Wait(kPreStopPollMs);
  }
}

void VSVideoReaderGeneric::OnReconfig(int code, void* data) {
  if (code == kVFR_RowPitchChanged) {
    tVideoConfig config{};
    config.kind = kVideoConfig_RowPitch;
    config.rowPitch = data ? *static_cast<const uint32_t*>(data) : 0;
    SignalReconfig(&config);
    m_bReconfigured = true;
    return;
  }
  if (code == 0) {
    m_bConfiguring = true;
    return;
  }
  worker()->Post(this, static_cast<uint32_t>(code));
}

void VSVideoReaderGeneric::OnOptionChanged(const std::string& name, const QVObj& value) {
  if (name == kMirrorAreaChange) {
    worker()->Post(this, kMsgMirrorAreaChanged);
  } else if (name == kMirrorArea && value.GetType() == QVObj::TYPE_BOOL) {
    worker()->Post(this, kMsgMirrorAreaSwitched, new talk_base::TypedMessageData<bool>(value.GetBool()));
  }
}

// ---------------------------------------------------------------- geometry

void VSVideoReaderGeneric::FitInto(int width, int height) {
  const int targetW = static_cast<int>(m_TargetWidth);
  const int targetH = static_cast<int>(m_TargetHeight);
  FitSizeKeepAspect(width, height, targetW, targetH, &m_FitWidth, &m_FitHeight);
  CenterOffsets(m_FitWidth, m_FitHeight, targetW, targetH, &m_OffsetX, &m_OffsetY);
}

bool VSVideoReaderGeneric::MakeFrameBuffers(const char* tag) {
  const QVSRect nominal{0, 0, static_cast<float>(m_TargetWidth), static_cast<float>(m_TargetHeight)};
  if (m_pList && m_pList->Create(2, nominal, m_FrameRect)) return true;
  LOG(LS_ERROR) << tag << ": VS Frame buffer setup fail";
  return false;
}

int VSVideoReaderGeneric::ReadIntOption(const char* key) {
  const QVObj value = GetOption(key);
  return value.GetType() == QVObj::TYPE_INT32 ? value.GetInt() : 0;
}

void VSVideoReaderGeneric::OnMirrorAreaChanged() {
  int left = ReadIntOption(kMirrorAreaLeft);
  int top = ReadIntOption(kMirrorAreaTop);
  int width = ReadIntOption(kMirrorAreaWidth);
  int height = ReadIntOption(kMirrorAreaHeight);
  // Values from the user interface are not trusted to lie in the frame. The
  // area is a part of the capture frame, which may be larger than the target.
  ClampSpan(static_cast<int>(m_FrameRect.width), &left, &width);
  ClampSpan(static_cast<int>(m_FrameRect.height), &top, &height);
  m_SourceRect = QVSRect{static_cast<float>(left), static_cast<float>(top), static_cast<float>(width),
                         static_cast<float>(height)};
  FitInto(width, height);
}

void VSVideoReaderGeneric::OnMirrorAreaSwitched(bool on) {
  if (on != m_bMirrorArea) {
    m_SourceRect = m_pSource->GetFrameSize();
    m_bMirrorArea = on;
  }
  if (!m_bMirrorArea) FitInto(m_FullWidth, m_FullHeight);
}

void VSVideoReaderGeneric::OnDisplayChanged() {
  if (m_bBuffersReady) {
    LOG(LS_INFO) << "End Configurating display";
    talk_base::Thread::Sleep(kDisplaySettleMs);
    m_FrameRect = m_pSource->GetFrameSize();
    // The ring is made anew: the current buffer goes with the old one.
    m_pBuffer = nullptr;
    if (!MakeFrameBuffers("OnMessage")) {
      ReportExit();
      m_bConfiguring = false;
      return;
    }
    m_bRestartRing = true;
    m_FullWidth = static_cast<int32_t>(m_FrameRect.width);
    m_FullHeight = static_cast<int32_t>(m_FrameRect.height);
    m_SourceRect = m_FrameRect;
    FitInto(m_FullWidth, m_FullHeight);
    m_pSource->Reconfigure();
  }
  m_bConfiguring = false;
}

void VSVideoReaderGeneric::OnMessage(talk_base::Message* message) {
  switch (message->message_id) {
    case kMsgDisplayWillChange:
      m_bConfiguring = true;
      LOG(LS_INFO) << "Start Configurating display";
      break;
    case kMsgDisplayChanged101:
    case kMsgDisplayChanged103:
    case kMsgDisplayChanged104:
      OnDisplayChanged();
      break;
    case kMsgMirrorAreaChanged:
      OnMirrorAreaChanged();
      break;
    case kMsgMirrorAreaSwitched:
      OnMirrorAreaSwitched(static_cast<talk_base::TypedMessageData<bool>*>(message->pdata)->data());
      delete message->pdata;
      message->pdata = nullptr;
      break;
    case kMsgSuspend:
      m_bSuspendRequested = true;
      break;
    case kMsgResume:
      m_bSuspended = false;
      m_bSuspendRequested = false;
      break;
    default:
      VSVideoReader::OnMessage(message);
      break;
  }
}

// ---------------------------------------------------------------- the worker

void VSVideoReaderGeneric::ReportExit() { SignalStateChanged(this, kState_Exiting); }

void VSVideoReaderGeneric::OnWorkStart() {
  const QVFeatureBulletinBoard* feature = m_pBoard->m_pFeatureBoard;
  m_TargetWidth = feature->m_Width;
  m_TargetHeight = feature->m_Height;
  m_FullWidth = static_cast<int32_t>(m_TargetWidth);
  m_FullHeight = static_cast<int32_t>(m_TargetHeight);
  FitInto(m_FullWidth, m_FullHeight);
  m_FrameRect = m_pSource->GetFrameSize();
  m_SourceRect = m_FrameRect;
  m_pList = m_pSource->GetFrameBufferList();
  if (!MakeFrameBuffers("OnWorkStart")) {
    ReportExit();
    return;
  }
  m_bBuffersReady = true;
  m_State = kState_Running;
}

void VSVideoReaderGeneric::OnWorkStop() {
  m_State = kState_Stopped;
  m_FrameEvent.Set();
  m_StopEvent.Set();
}

void VSVideoReaderGeneric::OnWorkDone() {
  LOG(LS_INFO) << "OnWorkDone: VS Video Reader Stop reading frame...";
  ReportExit();
}

void VSVideoReaderGeneric::Pace(VSPictureSchedule* schedule) {
  if (!m_Rate.IsPaced()) return;
  const int64_t now = SteadyNanoseconds();
  const int64_t due = schedule->NextDue(now);
  // At most one picture's time: the schedule never sets a picture further off.
  if (due > now) std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
}

void VSVideoReaderGeneric::ReEmitWhileSuspended() {
  if (++m_ReEmitCounter <= kReEmitPasses) {
    // Without pacing the passes would spin; they go at the nominal rate.
    if (!m_Rate.IsPaced()) talk_base::Thread::Sleep(1000 / m_Rate.PerSecond());
    return;
  }
  m_ReEmitCounter = 0;
  // Like every picture, the copy goes only to an encoder that has taken the
  // previous one; so the encoder never holds two of ours at once, and a
  // copy it has taken may be replaced.
  m_FrameEvent.Wait(-1);
  if (m_State.load() != kState_Running || m_pSaved == nullptr) return;
  SignalDataRequest(kVSKind_Picture, nullptr);
  SignalDataReady(kVSKind_Picture, m_pSaved);
}

void VSVideoReaderGeneric::ReleaseSavedCopy() {
  if (m_pSaved == nullptr) return;
  // Every buffer of the ring frees the copies that any of them made.
  VSFrameBuffer* owner = m_pBuffer ? m_pBuffer : (m_pList ? m_pList->Current() : nullptr);
  if (owner) owner->FreeData(m_pSaved);
  m_pSaved = nullptr;
}

void VSVideoReaderGeneric::SaveForSuspension() {
  // The frame event was waited for before this picture went out, so the
  // encoder has finished reading the previous copy.
  ReleaseSavedCopy();
  m_pBuffer->CopyData(&m_pSaved);
  m_ReEmitCounter = 0;
  m_bSuspended = true;
}

bool VSVideoReaderGeneric::CapturePass() {
  const QVSRect destination{0, 0, static_cast<float>(m_TargetWidth), static_cast<float>(m_TargetHeight)};
  const QVSRect drawing{static_cast<float>(m_OffsetX), static_cast<float>(m_OffsetY),
                        static_cast<float>(m_FitWidth), static_cast<float>(m_FitHeight)};
  if (m_pBuffer == nullptr || !m_pSource->CaptureFrameToFrameBuffer(m_pBuffer, destination, m_SourceRect, drawing)) {
    LOG(LS_INFO) << "VFR Read frame failed";
    if (!m_Rate.IsPaced()) talk_base::Thread::Sleep(kIdleWaitMs);
    return true;
  }
  m_FrameEvent.Wait(-1);
  if (m_State.load() != kState_Running) return false;
  void* pixels = m_pBuffer->GetData();
  if (pixels == nullptr) {
    LOG(LS_INFO) << "DoWork: VFR Read frame NoData";
    return true;
  }
  int status = 0;
  SignalDataRequest(kVSKind_Picture, &status);
  if (status < 0) return false;
  const int kind = m_bReconfigured.exchange(false) ? kVSKind_Reconfigured : kVSKind_Picture;
  SignalDataReady(kind, pixels);
  if (m_bSuspendRequested && !m_bSuspended) SaveForSuspension();
  m_pList->Next();
  m_pBuffer = m_pList->Current();
  return true;
}

void VSVideoReaderGeneric::DoWork() {
  LOG(LS_INFO) << "Thread ID for Video reader:" << std::this_thread::get_id();
  m_pSource->Start();
  m_Rate = m_pBoard->m_PictureRate;
  VSPictureSchedule schedule(m_Rate);
  m_ReEmitCounter = 0;
  m_pBuffer = m_pList ? m_pList->First() : nullptr;
  while (m_State.load() == kState_Running) {
    worker()->ProcessMessages(0);
    if (m_bConfiguring.load()) {
      // Nothing is captured until the display has settled; wait for it.
      worker()->ProcessMessages(kIdleWaitMs);
      continue;
    }
    if (m_bRestartRing) {
      m_pBuffer = m_pList->First();
      m_bRestartRing = false;
    }
    Pace(&schedule);
    if (m_bSuspended) {
      ReEmitWhileSuspended();
      continue;
    }
    if (!CapturePass()) break;
  }
  // The saved copy stays until the reader is destroyed: the encoder may
  // still be converting the copy it was last given, and the owner stops the
  // encoder before it destroys this reader.
  m_pSource->Stop();
  const int previous = m_State.exchange(kState_Stopped);
  m_LoopEnded.Set();
  if (previous == kState_Stopping) m_StopEvent.Wait(-1);
}
