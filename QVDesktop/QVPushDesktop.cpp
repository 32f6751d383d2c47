#include "QVDesktop/QVPushDesktop.h"

#include "QVDesktop/Desktop.h"
#include "QVDesktop/QVPushDesktopConfiguration.h"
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

Desktop* CreateDesktop() {
  return static_cast<Desktop*>(FacilityRegistry::Instance()->Create(FacilityType_PlatformDesktop));
}

}  // namespace

QVPushDesktop::QVPushDesktop() {
  QVFeatureBulletinBoardConfiguration::InitBoard(&m_Board);
  ReadResolution(/*adjust=*/true);
}

QVPushDesktop::~QVPushDesktop() {
  if (m_bCommandsRegistered) NotificationManager::Instance()->RemoveNotification(kCommandNotification, this);
  if (m_pOwner) m_pOwner->Clear(this);
  ReleasePipeline();
}

void QVPushDesktop::ReadResolution(bool adjust) {
  std::unique_ptr<Desktop> temporary;
  Desktop* source = m_pDesktop.get();
  if (!source) {
    temporary.reset(CreateDesktop());
    source = temporary.get();
  }
  if (!source) return;
  QVSRect rect{0, 0, 0, 0};
  source->GetResolution("Resolution", &rect, adjust);
  m_Board.m_Width = rect.width > 0 ? unsigned(rect.width) : 0;
  m_Board.m_Height = rect.height > 0 ? unsigned(rect.height) : 0;
}

void QVPushDesktop::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case kMsgPipelineEnded:
      ReportPipelineEnded();
      break;
    case kCommandPrepare:
    case kCommandStart:
      RunCommand(int(msg->message_id));
      break;
    default:
      break;
  }
}

bool QVPushDesktop::Init(talk_base::Thread* owner, bool host, QVPlayerBulletinBoard* identity) {
  m_pOwner = owner;
  m_Board.m_pPlayerBoard = identity;
  m_State = kStateReady;
  return BuildWithBoardPublished(&m_Board, [this, host] {
    m_bHostMode = host;
    return host ? PrepareHost() : BuildProducer();
  });
}

void QVPushDesktop::SetStreamHub(QVStreamHub* hub) {
  QVPlayerFeature::SetStreamHub(hub);
  if (m_pStreamer) m_pStreamer->SetStreamHub(hub);
  if (m_pConsumer) m_pConsumer->SetStreamHub(hub);
}

bool QVPushDesktop::Play() {
  StartStreaming();
  return true;
}

void QVPushDesktop::Suspend() {
  if (m_pStreamer) m_pStreamer->Suspend();
  if (m_pConsumer) m_pConsumer->Suspend();
}

void QVPushDesktop::Resume() {
  if (m_pStreamer) m_pStreamer->Resume();
  if (m_pConsumer) m_pConsumer->Resume();
}

void QVPushDesktop::StartStreaming() {
  if (m_bHostMode) {
    PostEmpty(kRequestPlay);
    return;
  }
  m_State = kStateRunning;
  ArmEndReport();
  if (m_pDesktop) m_pDesktop->Start();
  if (m_pStreamer) m_pStreamer->Start();
}

void QVPushDesktop::Stop() {
  DisarmEndReport();
  StopStreamers();
  if (m_pDesktop) m_pDesktop->Stop();
  LOG(LS_INFO) << "Stop: Feature PDT exited!";
  m_State = kStateStopped;
}

void QVPushDesktop::GetVideoSize(int* width, unsigned* height) {
  *width = int(m_Board.m_Width);
  *height = m_Board.m_Height;
}

void QVPushDesktop::SetOptions(unsigned options) { ApplyOptions(options, /*audio_option=*/true, &m_Board); }

void QVPushDesktop::SetVideoSize(int width, int height) { ApplyVideoSize(width, height, &m_Board); }

bool QVPushDesktop::QueryVideoSize(bool wanted, int* width, int* height) {
  if (wanted) {
    *width = int(m_Board.m_Width);
    *height = int(m_Board.m_Height);
  }
  return wanted;
}

unsigned QVPushDesktop::GetRequirement() { return QVPushDesktopConfiguration::Instance().GetRequirement(); }

bool QVPushDesktop::SetRequirement(unsigned peer, unsigned* agreed) {
  return ReconcileRequirements(GetRequirement(), peer, agreed, /*pace_control=*/true);
}

void QVPushDesktop::QueryStreamFlags(unsigned* mask) { *mask = StreamFlagsFor(m_Board, /*audio_option=*/true); }

void QVPushDesktop::OnStreamerStateChanged(void* streamer, int state) {
  if (state == kStateEnded) PostPipelineEnded(m_pOwner);
}

void QVPushDesktop::OnNotification(const std::string& name, QVObjMap& data) {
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

bool QVPushDesktop::BuildProducer() {
  m_pDesktop.reset(CreateDesktop());
  if (!m_pDesktop) return false;
  ReadResolution(/*adjust=*/false);
  if (!m_pDesktop->Init()) {
    ReleasePipeline();
    return false;
  }
  VideoFrameReader* video = m_pDesktop->GetVideoFrameReader();
  if (video == nullptr) {
    ReleasePipeline();
    return false;
  }
  AudioReader* audio = nullptr;
  if (m_Board.m_bAudio) {
    audio = m_pDesktop->GetAudioReader();
    if (audio == nullptr) LOG(LS_ERROR) << "BuildProducer: Get audio reader failed!!!";
  }
  m_pStreamer = static_cast<QVVideoStreamer*>(FacilityRegistry::Instance()->Create(kProducerName));
  if (m_pStreamer == nullptr) {
    ReleasePipeline();
    return false;
  }
  const bool ok = m_pStreamer->Init(video, audio);
  if (GetStreamHub()) m_pStreamer->SetStreamHub(GetStreamHub());
  m_pStreamer->SignalStateChanged.connect(this, &QVPushDesktop::OnStreamerStateChanged);
  if (!ok) ReleasePipeline();
  return ok;
}

bool QVPushDesktop::PrepareHost() {
  if (!m_bCommandsRegistered) {
    NotificationManager::Instance()->AddNotification(kCommandNotification, this);
    m_bCommandsRegistered = true;
  }
  PostEmpty(kRequestInit);
  return m_bConsumerReady;
}

bool QVPushDesktop::PrepareConsumer() {
  // A repeated preparation starts afresh rather than leaking the last one.
  ReleasePipeline();
  m_pDesktop.reset(CreateDesktop());
  if (!m_pDesktop) return false;
  if (!m_pDesktop->Init() || (m_pVideoRender = m_pDesktop->GetVideoFrameRender()) == nullptr) {
    ReleasePipeline();
    return false;
  }
  m_pAudioRender = m_pDesktop->GetAudioRender();
  m_pConsumer = static_cast<QVVideoConsumerStreamer*>(
      FacilityRegistry::Instance()->Create(QVVideoConsumerStreamer::kFacilityName));
  if (m_pConsumer == nullptr) {
    ReleasePipeline();
    return false;
  }
  m_pConsumer->SignalStateChanged.connect(this, &QVPushDesktop::OnStreamerStateChanged);
  return true;
}

void QVPushDesktop::StartHost() {
  m_State = kStateReady;
  const bool ok = BuildWithBoardPublished(&m_Board, [this] {
    return m_pConsumer != nullptr && m_pConsumer->Init(m_pVideoRender, m_pAudioRender);
  });
  if (ok) {
    m_State = kStateRunning;
    ArmEndReport();
    if (m_pDesktop) m_pDesktop->Start();
    m_pConsumer->Start();
    return;
  }
  LOG(LS_ERROR) << "execHosterStart: PDT Start error!";
  m_State = kStateEnded;
  LOG(LS_INFO) << "execHosterStart: Feature PDT exiting";
  ReportPipelineEnded();
}

void QVPushDesktop::RunCommand(int command) {
  if (command == kCommandPrepare) m_bConsumerReady = PrepareConsumer();
  if (command == kCommandStart) StartHost();
}

void QVPushDesktop::ReleasePipeline() {
  StopStreamers();
  m_pDesktop.reset();
  m_pVideoRender = nullptr;
  m_pAudioRender = nullptr;
}

void QVPushDesktop::StopStreamers() {
  // Stop ends a streamer; only the pointer is left to drop.
  if (m_pStreamer) m_pStreamer->Stop();
  m_pStreamer = nullptr;
  if (m_pConsumer) m_pConsumer->Stop();
  m_pConsumer = nullptr;
}
