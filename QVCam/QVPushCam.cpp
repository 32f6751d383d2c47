#include "QVCam/QVPushCam.h"

#include "QVCam/Cam.h"
#include "QVCam/QVPushCamConfiguration.h"
#include "QVDesktop/QVVideoConsumerStreamer.h"
#include "QVPlayer/QVFeatureBulletinBoardConfiguration.h"
#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "QVVideoStream/VideoStreamProducer/QVVideoStreamer.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"

namespace {

constexpr const char* kProducerName = "VideoStreamer_Producer";

void PostEmpty(const char* name) {
  QVObjMap empty;
  NotificationManager::Instance()->PostNotification(name, empty);
}

constexpr int kCameraFPS = 10;

Cam* CreateCam() { return static_cast<Cam*>(FacilityRegistry::Instance()->Create(FacilityType_PlatformCamera)); }

}  // namespace

QVPushCam::QVPushCam() {
  QVFeatureBulletinBoardConfiguration::InitBoard(&m_Board);
  ReadResolution();
}

QVPushCam::~QVPushCam() {
  if (m_bCommandsRegistered) NotificationManager::Instance()->RemoveNotification(kCommandNotification, this);
  if (m_pOwner) m_pOwner->Clear(this);
  ReleasePipeline();
}

void QVPushCam::ReadResolution() {
  std::unique_ptr<Cam> source(CreateCam());
  if (!source) return;
  QVSRect rect{0, 0, 0, 0};
  source->GetResolution("Resolution", &rect);
  m_Board.m_Width = rect.width > 0 ? unsigned(rect.width) : 0;
  m_Board.m_Height = rect.height > 0 ? unsigned(rect.height) : 0;
}

void QVPushCam::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case kMsgPipelineEnded:
      EndOnPipelineExit();
      break;
    case kCommandPrepare:
    case kCommandStart:
      RunCommand(int(msg->message_id));
      break;
    default:
      break;
  }
}

bool QVPushCam::Init(talk_base::Thread* owner, bool host, QVPlayerBulletinBoard* identity) {
  m_pOwner = owner;
  m_Board.m_pPlayerBoard = identity;
  m_Board.m_FPS = kCameraFPS;
  m_State = kStateReady;
  return BuildWithBoardPublished(&m_Board, [this, host] {
    m_bHostMode = host;
    return host ? PrepareHost() : BuildProducer();
  });
}

void QVPushCam::SetStreamHub(QVStreamHub* hub) {
  QVPlayerFeature::SetStreamHub(hub);
  if (m_pStreamer) m_pStreamer->SetStreamHub(hub);
  if (m_pConsumer) m_pConsumer->SetStreamHub(hub);
}

bool QVPushCam::Play() {
  StartStreaming();
  return true;
}

void QVPushCam::Suspend() {
  if (m_pStreamer) m_pStreamer->Suspend();
  if (m_pConsumer) m_pConsumer->Suspend();
}

void QVPushCam::Resume() {
  if (m_pStreamer) m_pStreamer->Resume();
  if (m_pConsumer) m_pConsumer->Resume();
}

void QVPushCam::StartStreaming() {
  if (m_bHostMode) {
    PostEmpty(kRequestPlay);
    return;
  }
  m_State = kStateRunning;
  ArmEndReport();
  if (m_pCam) m_pCam->Start();
  if (m_pStreamer) m_pStreamer->Start();
}

void QVPushCam::Stop() {
  DisarmEndReport();
  if (m_pCam) m_pCam->Stop();
  StopStreamers();
  m_State = kStateStopped;
}

void QVPushCam::GetVideoSize(int* width, unsigned* height) {
  *width = int(m_Board.m_Width);
  *height = m_Board.m_Height;
}

void QVPushCam::SetOptions(unsigned options) { ApplyOptions(options, /*audio_option=*/false, &m_Board); }

void QVPushCam::SetVideoSize(int width, int height) { ApplyVideoSize(width, height, &m_Board); }

bool QVPushCam::QueryVideoSize(bool wanted, int* width, int* height) {
  if (wanted) {
    *width = int(m_Board.m_Width);
    *height = int(m_Board.m_Height);
  }
  return wanted;
}

unsigned QVPushCam::GetRequirement() { return QVPushCamConfiguration::Instance().GetRequirement(); }

bool QVPushCam::SetRequirement(unsigned peer, unsigned* agreed) {
  return ReconcileRequirements(GetRequirement(), peer, agreed, /*pace_control=*/true);
}

void QVPushCam::QueryStreamFlags(unsigned* mask) { *mask = StreamFlagsFor(m_Board, /*audio_option=*/false); }

void QVPushCam::OnStreamerStateChanged(void* streamer, int state) {
  if (state == kStateEnded && m_State.load() != kStateEnded) PostPipelineEnded(m_pOwner);
}

void QVPushCam::OnNotification(const std::string& name, QVObjMap& data) {
  if (name != kCommandNotification) return;
  const auto found = data.find("CMD");
  if (found == data.end() || found->second.GetType() != QVObj::TYPE_INT32) return;
  const int command = found->second.GetInt();
  if (command != kCommandPrepare && command != kCommandStart) return;
  // On the owner thread at once (the host preparation counts on that);
  // from anywhere else as a message to it.
  if (m_pOwner == nullptr || m_pOwner->IsCurrent()) {
    RunCommand(command);
  } else {
    m_pOwner->Post(this, uint32_t(command));
  }
}

bool QVPushCam::BuildProducer() {
  m_pCam.reset(CreateCam());
  if (!m_pCam) return false;
  if (!m_pCam->Init()) {
    ReleasePipeline();
    return false;
  }
  VideoFrameReader* video = m_pCam->GetVideoFrameReader();
  if (video == nullptr) {
    ReleasePipeline();
    return false;
  }
  AudioReader* audio = m_pCam->GetAudioReader();
  if (audio == nullptr) LOG(LS_INFO) << "BuildProducer: No audio device existing";
  m_pStreamer = static_cast<QVVideoStreamer*>(FacilityRegistry::Instance()->Create(kProducerName));
  if (m_pStreamer == nullptr) {
    ReleasePipeline();
    return false;
  }
  const bool ok = m_pStreamer->Init(video, audio);
  if (GetStreamHub()) m_pStreamer->SetStreamHub(GetStreamHub());
  m_pStreamer->SignalStateChanged.connect(this, &QVPushCam::OnStreamerStateChanged);
  if (!ok) ReleasePipeline();
  return ok;
}

bool QVPushCam::PrepareHost() {
  if (!m_bCommandsRegistered) {
    NotificationManager::Instance()->AddNotification(kCommandNotification, this);
    m_bCommandsRegistered = true;
  }
  PostEmpty(kRequestInit);
  return m_bConsumerReady;
}

bool QVPushCam::PrepareConsumer() {
  // A repeated preparation starts afresh rather than leaking the last one.
  ReleasePipeline();
  m_pCam.reset(CreateCam());
  if (!m_pCam) return false;
  if (!m_pCam->Init() || (m_pVideoRender = m_pCam->GetVideoFrameRender()) == nullptr) {
    ReleasePipeline();
    return false;
  }
  m_pAudioRender = m_pCam->GetAudioRender();
  m_pConsumer = static_cast<QVVideoConsumerStreamer*>(
      FacilityRegistry::Instance()->Create(QVVideoConsumerStreamer::kFacilityName));
  if (m_pConsumer == nullptr) {
    ReleasePipeline();
    return false;
  }
  m_pConsumer->SignalStateChanged.connect(this, &QVPushCam::OnStreamerStateChanged);
  return true;
}

void QVPushCam::StartHost() {
  m_State = kStateReady;
  const bool ok = BuildWithBoardPublished(&m_Board, [this] {
    return m_pConsumer != nullptr && m_pConsumer->Init(m_pVideoRender, m_pAudioRender);
  });
  if (ok) {
    m_State = kStateRunning;
    ArmEndReport();
    if (m_pCam) m_pCam->Start();
    m_pConsumer->Start();
    return;
  }
  LOG(LS_ERROR) << "execHosterStart: PDT Start error!";
  m_State = kStateEnded;
  LOG(LS_INFO) << "execHosterStart: Feature PDT exiting";
  ReportPipelineEnded();
}

void QVPushCam::EndOnPipelineExit() {
  if (m_State.exchange(kStateEnded) == kStateEnded) return;
  if (m_pCam) m_pCam->Stop();
  StopStreamers();
  LOG(LS_INFO) << "OnMessage: Feature PDT exiting";
  ReportPipelineEnded();
}

void QVPushCam::RunCommand(int command) {
  if (command == kCommandPrepare) m_bConsumerReady = PrepareConsumer();
  if (command == kCommandStart) StartHost();
}

void QVPushCam::ReleasePipeline() {
  StopStreamers();
  m_pCam.reset();
  m_pVideoRender = nullptr;
  m_pAudioRender = nullptr;
}

void QVPushCam::StopStreamers() {
  // Stop ends a streamer; only the pointer is left to drop.
  if (m_pStreamer) m_pStreamer->Stop();
  m_pStreamer = nullptr;
  if (m_pConsumer) m_pConsumer->Stop();
  m_pConsumer = nullptr;
}
