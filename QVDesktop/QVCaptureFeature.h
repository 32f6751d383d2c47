#ifndef QVDESKTOP_QVCAPTUREFEATURE_H_
#define QVDESKTOP_QVCAPTUREFEATURE_H_

#include <atomic>
#include <memory>

#include "QVDesktop/QVVideoConsumerStreamer.h"
#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVPlayer/QVFeatureBulletinBoardConfiguration.h"
#include "QVPlayer/QVPlayerFeature.h"
#include "QVVideoStream/VideoStreamProducer/QVVideoStreamer.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "common/FacilityType.h"

// What the desktop and the camera features share: a platform source of
// type `Source` (created by its facility type, owned), a streamer built on
// it (a producer on the host side, a consumer on the requesting side) and
// the board both are built with. The two differ only in the hooks below.
//
// Threads: the owner thread (the player's execution thread) drives the
// feature; the streamer reports its end on its own thread, which is handed
// to the owner thread as a message.
template <class Source>
class QVCaptureFeature : public QVPlayerFeature {
 public:
  static constexpr const char* kProducerName = "VideoStreamer_Producer";

  ~QVCaptureFeature() override {
    // The stopped streamer posts nothing more; what it posted goes unread.
    ReleasePipeline();
    if (m_pOwner) m_pOwner->Clear(this);
  }

  void OnMessage(talk_base::Message* msg) override {
    if (msg->message_id == kMsgPipelineEnded) OnPipelineEnded();
  }

  bool Init(talk_base::Thread* owner, bool host, QVPlayerBulletinBoard* identity) override {
    m_pOwner = owner;
    m_Board.m_pPlayerBoard = identity;
    PrepareBoard();
    const bool ok = BuildWithBoardPublished(&m_Board, [this, host] {
      return host ? BuildProducer() : BuildConsumer();
    });
    if (ok) m_State = kStateReady;
    return ok;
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

  void StartStreaming() override {
    m_State = kStateRunning;
    ArmEndReport();
    OnStartStreaming();
    if (m_pSource) m_pSource->Start();
    if (m_pStreamer) m_pStreamer->Start();
    if (m_pConsumer) m_pConsumer->Start();
  }

  void GetVideoSize(int* width, unsigned* height) override {
    *width = static_cast<int>(m_Board.m_Width);
    *height = m_Board.m_Height;
  }
  void SetOptions(unsigned options) override { ApplyOptions(options, /*audio_option=*/false, &m_Board); }
  void SetVideoSize(int width, int height) override { ApplyVideoSize(width, height, &m_Board); }
  bool QueryVideoSize(bool wanted, int* width, int* height) override {
    if (wanted) {
      *width = static_cast<int>(m_Board.m_Width);
      *height = static_cast<int>(m_Board.m_Height);
    }
    return wanted;
  }
  bool SetRequirement(unsigned peer, unsigned* agreed) override {
    return ReconcileRequirements(GetRequirement(), peer, agreed, /*pace_control=*/false);
  }
  bool IsPlaying() override { return m_State.load() == kStateRunning; }
  void OnStreamsOpened(unsigned opened) override { m_OpenedStreams = opened; }
  void OnStreamerStateChanged(void* /*streamer*/, int state) override {
    if (state == kStateEnded) PostPipelineEnded(m_pOwner);
  }

  const QVFeatureBulletinBoard& GetBoard() const { return m_Board; }
  int GetState() const { return m_State.load(); }
  // Whether a source or a streamer is held; a failed build holds neither.
  bool HoldsPipeline() const { return m_pSource || m_pStreamer || m_pConsumer; }
  unsigned GetOpenedStreams() const { return m_OpenedStreams; }

 protected:
  explicit QVCaptureFeature(FacilityType source_type) : m_SourceType(source_type) {
    QVFeatureBulletinBoardConfiguration::InitBoard(&m_Board);
  }

  // On the owner thread once the pipeline has ended by itself.
  virtual void OnPipelineEnded() = 0;
  // Inside StartStreaming, before the source and the streamer start.
  virtual void OnStartStreaming() {}
  // Inside Init, before the build.
  virtual void PrepareBoard() {}

  Source* CreateSource() {
    return static_cast<Source*>(FacilityRegistry::Instance()->Create(m_SourceType));
  }
  // A stopped streamer has ended itself: only the pointer is left to drop.
  void StopStreamer() {
    if (m_pStreamer) m_pStreamer->Stop();
    m_pStreamer = nullptr;
    if (m_pConsumer) m_pConsumer->Stop();
    m_pConsumer = nullptr;
  }
  void StopSource() {
    if (m_pSource) m_pSource->Stop();
  }

  QVFeatureBulletinBoard m_Board;
  std::unique_ptr<Source> m_pSource;
  QVVideoStreamer* m_pStreamer = nullptr;          // ended by its Stop, never deleted
  QVVideoConsumerStreamer* m_pConsumer = nullptr;  // the requesting side's; ended by its Stop
  unsigned m_OpenedStreams = 0;
  talk_base::Thread* m_pOwner = nullptr;  // not owned
  // Read by the player's and the tests' threads.
  std::atomic<int> m_State{kStateCreated};

 private:
  // The host side: the source's screen (or camera) and sound readers feed a
  // producer; the hub follows once the host streams are open.
  bool BuildProducer() {
    m_pSource.reset(CreateSource());
    if (!m_pSource) return false;
    if (!m_pSource->Init()) return FailBuild();
    VideoFrameReader* video = m_pSource->GetVideoFrameReader();
    AudioReader* audio = video ? m_pSource->GetAudioReader() : nullptr;
    if (!video || !audio) return FailBuild();
    m_pStreamer = static_cast<QVVideoStreamer*>(FacilityRegistry::Instance()->Create(kProducerName));
    if (!m_pStreamer) return FailBuild();
    const bool ok = m_pStreamer->Init(video, audio);
    m_pStreamer->SignalStateChanged.connect(this, &QVCaptureFeature::OnStreamerStateChanged);
    return ok ? true : FailBuild();
  }

  // The requesting side: the source's renders show what a consumer reads
  // from the session's streams.
  bool BuildConsumer() {
    m_pSource.reset(CreateSource());
    if (!m_pSource) return false;
    if (!m_pSource->Init()) return FailBuild();
    VideoFrameRender* video = m_pSource->GetVideoFrameRender();
    AudioRender* audio = video ? m_pSource->GetAudioRender() : nullptr;
    if (!video || !audio) return FailBuild();
    m_pConsumer = static_cast<QVVideoConsumerStreamer*>(
        FacilityRegistry::Instance()->Create(QVVideoConsumerStreamer::kFacilityName));
    if (!m_pConsumer) return FailBuild();
    if (GetStreamHub()) m_pConsumer->SetStreamHub(GetStreamHub());
    const bool ok = m_pConsumer->Init(video, audio);
    m_pConsumer->SignalStateChanged.connect(this, &QVCaptureFeature::OnStreamerStateChanged);
    return ok ? true : FailBuild();
  }

  bool FailBuild() {
    ReleasePipeline();
    return false;
  }

  void ReleasePipeline() {
    StopStreamer();
    m_pSource.reset();
  }

  const FacilityType m_SourceType;
};

#endif  // QVDESKTOP_QVCAPTUREFEATURE_H_
