#ifndef QVDESKTOP_QVPUSHFEATURE_H_
#define QVDESKTOP_QVPUSHFEATURE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "QVDesktop/QVVideoConsumerStreamer.h"
#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVPlayer/QVFeatureBulletinBoardConfiguration.h"
#include "QVPlayer/QVPlayerFeature.h"
#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "QVVideoStream/VideoStreamProducer/QVVideoStreamer.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "common/FacilityType.h"
#include "common/NotificationManager.h"
#include "common/QVNotification.h"

// What the pushed desktop and the pushed camera share. On the requesting
// side a platform source of type `Source` (created by its facility type,
// owned) feeds a producer that streams to the receiver; on the host side a
// consuming streamer is prepared and waits for "Notification_Command" 101
// (prepare) and 102 (start). The twins differ only in the hooks below.
//
// Commands may be posted on any thread (the user interface's, typically);
// they run on the owner thread given to Init, and a feature that is gone
// is never called: its registration is removed, waiting for a delivery in
// flight, and its pending commands are cleared.
template <class Source>
class QVPushFeature : public QVPlayerFeature, public QVNotification {
 public:
  static constexpr const char* kCommandNotification = "Notification_Command";
  static constexpr const char* kRequestInit = "Notification_Feature_Request_Init";
  static constexpr const char* kRequestPlay = "Notification_Feature_Request_Play";
  static constexpr const char* kProducerName = "VideoStreamer_Producer";
  static constexpr int kCommandPrepare = 101;
  static constexpr int kCommandStart = 102;
  static constexpr unsigned kDefaultOptions = 2;

  ~QVPushFeature() override {
    if (m_bCommandsRegistered) NotificationManager::Instance()->RemoveNotification(kCommandNotification, this);
    if (m_pOwner) m_pOwner->Clear(this);
    ReleasePipeline();
  }

  void OnMessage(talk_base::Message* msg) override {
    switch (msg->message_id) {
      case kMsgPipelineEnded:
        OnPipelineEnded();
        break;
      case kCommandPrepare:
      case kCommandStart:
        RunCommand(int(msg->message_id));
        break;
      default:
        break;
    }
  }

  bool Init(talk_base::Thread* owner, bool host, QVPlayerBulletinBoard* identity) override {
    m_pOwner = owner;
    m_Board.m_pPlayerBoard = identity;
    PrepareBoard();
    m_State = kStateReady;
    return BuildWithBoardPublished(&m_Board, [this, host] {
      m_bHostMode = host;
      return host ? PrepareHost() : BuildProducer();
    });
  }

  void SetStreamHub(QVStreamHub* hub) override {
    QVPlayerFeature::SetStreamHub(hub);
    if (m_pStreamer) m_pStreamer->SetStreamHub(hub);
    if (m_pConsumer) m_pConsumer->SetStreamHub(hub);
  }

  bool Play() override {
    StartStreaming();
    return true;
  }

  void Suspend() override {
    if (m_pStreamer) m_pStreamer->Suspend();
    if (m_pConsumer) m_pConsumer->Suspend();
  }

  void Resume() override {
    if (m_pStreamer) m_pStreamer->Resume();
    if (m_pConsumer) m_pConsumer->Resume();
  }

  // The host side only asks its component to start it (command 102).
  void StartStreaming() override {
    if (m_bHostMode) {
      PostEmpty(kRequestPlay);
      return;
    }
    m_State = kStateRunning;
    ArmEndReport();
    if (m_pSource) m_pSource->Start();
    if (m_pStreamer) m_pStreamer->Start();
  }

  void Stop() override {
    DisarmEndReport();
    StopCapture();
    m_State = kStateStopped;
  }

  unsigned GetDefaultOptions() override { return kDefaultOptions; }
  void GetVideoSize(int* width, unsigned* height) override {
    *width = int(m_Board.m_Width);
    *height = m_Board.m_Height;
  }
  void SetOptions(unsigned options) override { ApplyOptions(options, m_bAudioOption, &m_Board); }
  void SetVideoSize(int width, int height) override { ApplyVideoSize(width, height, &m_Board); }
  bool QueryVideoSize(bool wanted, int* width, int* height) override {
    if (wanted) {
      *width = int(m_Board.m_Width);
      *height = int(m_Board.m_Height);
    }
    return wanted;
  }
  bool SetRequirement(unsigned peer, unsigned* agreed) override {
    return ReconcileRequirements(GetRequirement(), peer, agreed, /*pace_control=*/true);
  }
  bool IsPlaying() override { return m_State.load() == kStateRunning; }
  void QueryStreamFlags(unsigned* mask) override { *mask = StreamFlagsFor(m_Board, m_bAudioOption); }
  void OnStreamsOpened(unsigned opened) override { m_OpenedStreams = opened; }
  void OnStreamerStateChanged(void* /*streamer*/, int state) override {
    if (state == kStateEnded) PostPipelineEnded(m_pOwner);
  }

  void OnNotification(const std::string& name, QVObjMap& data) override {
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

  const QVFeatureBulletinBoard& GetBoard() const { return m_Board; }
  int GetState() const { return m_State.load(); }
  bool IsConsumerReady() const { return m_bConsumerReady; }

 protected:
  // `audio_option`: the options may switch the sound off (option 0x200),
  // which then also drops the audio stream.
  QVPushFeature(FacilityType source_type, bool audio_option)
      : m_SourceType(source_type), m_bAudioOption(audio_option) {
    QVFeatureBulletinBoardConfiguration::InitBoard(&m_Board);
  }

  // Inside Init, before the build.
  virtual void PrepareBoard() {}
  // Inside the producer build, between the source's creation and its Init.
  virtual void OnProducerSourceCreated() {}
  // The producer's sound, or null to stream without sound.
  virtual AudioReader* GetSoundReader() = 0;
  // Inside Stop: ends the source and the streamers, in the twin's order.
  virtual void StopCapture() = 0;
  // On the owner thread once the pipeline has ended by itself.
  virtual void OnPipelineEnded() { ReportPipelineEnded(); }

  Source* CreateSource() const {
    return static_cast<Source*>(FacilityRegistry::Instance()->Create(m_SourceType));
  }
  // The picture size, truncated to whole pixels.
  void StoreResolution(const QVSRect& rect) {
    m_Board.m_Width = rect.width > 0 ? unsigned(rect.width) : 0;
    m_Board.m_Height = rect.height > 0 ? unsigned(rect.height) : 0;
  }
  void StopSource() {
    if (m_pSource) m_pSource->Stop();
  }
  // Stop ends a streamer; only the pointer is left to drop.
  void StopStreamers() {
    if (m_pStreamer) m_pStreamer->Stop();
    m_pStreamer = nullptr;
    if (m_pConsumer) m_pConsumer->Stop();
    m_pConsumer = nullptr;
  }

  QVFeatureBulletinBoard m_Board;
  std::unique_ptr<Source> m_pSource;
  // Read by the player's and the tests' threads.
  std::atomic<int> m_State{kStateCreated};

 private:
  static void PostEmpty(const char* name) {
    QVObjMap empty;
    NotificationManager::Instance()->PostNotification(name, empty);
  }

  bool BuildProducer();
  bool PrepareHost();
  bool PrepareConsumer();
  void StartHost();
  void RunCommand(int command) {
    if (command == kCommandPrepare) m_bConsumerReady = PrepareConsumer();
    if (command == kCommandStart) StartHost();
  }
  bool FailBuild() {
    ReleasePipeline();
    return false;
  }
  void ReleasePipeline() {
    StopStreamers();
    m_pSource.reset();
    m_pVideoRender = nullptr;
    m_pAudioRender = nullptr;
  }

  const FacilityType m_SourceType;
  const bool m_bAudioOption;
  QVVideoStreamer* m_pStreamer = nullptr;          // ended by its Stop, never deleted
  QVVideoConsumerStreamer* m_pConsumer = nullptr;  // the host side's; ended by its Stop
  VideoFrameRender* m_pVideoRender = nullptr;      // this feature's source's, not owned
  AudioRender* m_pAudioRender = nullptr;
  unsigned m_OpenedStreams = 0;
  talk_base::Thread* m_pOwner = nullptr;  // not owned
  bool m_bHostMode = false;
  bool m_bConsumerReady = false;
  bool m_bCommandsRegistered = false;
};

// The requesting side: the source's picture and sound readers feed a
// producer. A missing sound only costs the sound.
template <class Source>
bool QVPushFeature<Source>::BuildProducer() {
  m_pSource.reset(CreateSource());
  if (!m_pSource) return false;
  OnProducerSourceCreated();
  if (!m_pSource->Init()) return FailBuild();
  VideoFrameReader* video = m_pSource->GetVideoFrameReader();
  if (video == nullptr) return FailBuild();
  AudioReader* audio = GetSoundReader();
  m_pStreamer = static_cast<QVVideoStreamer*>(FacilityRegistry::Instance()->Create(kProducerName));
  if (m_pStreamer == nullptr) return FailBuild();
  const bool ok = m_pStreamer->Init(video, audio);
  if (GetStreamHub()) m_pStreamer->SetStreamHub(GetStreamHub());
  m_pStreamer->SignalStateChanged.connect(this, &QVPushFeature::OnStreamerStateChanged);
  return ok ? true : FailBuild();
}

// The host side: a listener of the request may prepare the consumer
// (command 101) before the post returns, as delivery is synchronous.
template <class Source>
bool QVPushFeature<Source>::PrepareHost() {
  if (!m_bCommandsRegistered) {
    NotificationManager::Instance()->AddNotification(kCommandNotification, this);
    m_bCommandsRegistered = true;
  }
  PostEmpty(kRequestInit);
  return m_bConsumerReady;
}

template <class Source>
bool QVPushFeature<Source>::PrepareConsumer() {
  // A repeated preparation starts afresh rather than leaking the last one.
  ReleasePipeline();
  m_pSource.reset(CreateSource());
  if (!m_pSource) return false;
  if (!m_pSource->Init() || (m_pVideoRender = m_pSource->GetVideoFrameRender()) == nullptr) {
    return FailBuild();
  }
  m_pAudioRender = m_pSource->GetAudioRender();
  m_pConsumer = static_cast<QVVideoConsumerStreamer*>(
      FacilityRegistry::Instance()->Create(QVVideoConsumerStreamer::kFacilityName));
  if (m_pConsumer == nullptr) return FailBuild();
  m_pConsumer->SignalStateChanged.connect(this, &QVPushFeature::OnStreamerStateChanged);
  return true;
}

template <class Source>
void QVPushFeature<Source>::StartHost() {
  m_State = kStateReady;
  const bool ok = BuildWithBoardPublished(&m_Board, [this] {
    return m_pConsumer != nullptr && m_pConsumer->Init(m_pVideoRender, m_pAudioRender);
  });
  if (ok) {
    m_State = kStateRunning;
    ArmEndReport();
    if (m_pSource) m_pSource->Start();
    m_pConsumer->Start();
    return;
  }
  LOG(LS_ERROR) << "execHosterStart: PDT Start error!";
  m_State = kStateEnded;
  LOG(LS_INFO) << "execHosterStart: Feature PDT exiting";
  ReportPipelineEnded();
}

#endif  // QVDESKTOP_QVPUSHFEATURE_H_
