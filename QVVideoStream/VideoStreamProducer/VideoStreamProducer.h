#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOSTREAMPRODUCER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOSTREAMPRODUCER_H_

#include <atomic>
#include <string>

#include "QVVideoStream/VideoStreamProducer/AudioReaderRecords.h"
#include "QVVideoStream/VideoStreamProducer/QVVideoStreamer.h"
#include "QVVideoStream/VideoStreamProducer/VSAudioClientSetting.h"
#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSPipelineStage.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoConfig.h"
#include "base/SignalThread.h"
#include "base/sigslot.h"
#include "common/FacilityType.h"
#include "common/QVConfigurable.h"

class VSAudioEncoder;
class VSAudioReader;
class VSMuxer;
class VSPFilter;
class VSPipelineStage;
class VSStreamingGate;
class VSTransmitter;
class VSVideoEncoder;
class VSVideoReader;

// The sending media streamer ("VideoStreamer_Producer"). Init builds the
// pipeline stages by name from VideoStreamProducerConfiguration and wires
// them; Start runs them from the producer's worker thread; any number of
// stage ends become one 1007 on SignalStateChanged; Stop tears everything
// down and deletes the producer.
//
// A feature uses it as:
//   producer = FacilityRegistry::Create("VideoStreamer_Producer");
//   (with "QVFeature_BulletinBoard" registered) producer->Init(video, audio);
//   producer->SetStreamHub(hub); producer->Start(); ... producer->Stop();
// Stop() also ends a producer whose Init failed or that never started.
class VideoStreamProducer : public QVVideoStreamer, public QVConfigurable, public talk_base::SignalThread {
 public:
  static constexpr const char* kFacilityName = "VideoStreamer_Producer";
  static constexpr const char* kDefaultFilterName = "VSP_Filter_IPP";
  enum { kMsgStageExited = kState_Exiting };

  VideoStreamProducer();

  bool Init(VideoFrameReader* video, AudioReader* audio) override;
  void SetStreamHub(QVStreamHub* hub) override;
  void Start() override;
  void Stop() override;
  void Suspend() override;
  void Resume() override;

  // Every stage's SignalStateChanged; only 1007 matters. Any thread.
  virtual void OnStageStateChanged(void* stage, int code);

  int GetState() const { return m_State.load(); }
  bool HasAudio() const { return !m_bNoAudio; }

  // Reconfiguration records for the video encoder and reader.
  sigslot::signal<tVideoConfig*> SignalReconfig;
  // The record the gate sends to the receiver once per run.
  sigslot::signal<tAudioClientSetting*> SignalAudioConfig;

 protected:
  ~VideoStreamProducer() override;

  void OnOptionChanged(const std::string& name, const QVObj& value) override;
  void OnWorkStart() override;
  void OnWorkStop() override;
  void OnWorkDone() override {}
  void DoWork() override;
  void OnMessage(talk_base::Message* message) override;

 private:
  // How a key names its stage.
  struct StageKey {
    const char* key;
    bool hasDefault;
    FacilityType defaultType;
    const char* defaultName;  // instead of the type, when not null
  };
  enum StageLookup { kStageAbsent, kStageCreated, kStageMissing };

  static StageLookup CreateStage(const StageKey& key, void** stage);
  bool PublishBoard();
  void UnpublishBoard();
  void BuildAudio(AudioReader* audio);
  bool BuildAudioEncoder();
  static StageLookup CreateMuxedSoundEncoder(void** stage);
  bool BuildVideoReader(VideoFrameReader* video);
  bool BuildFilter();
  bool BuildVideoEncoder();
  void BuildMuxer();
  void BuildMainTransmitter();
  bool BuildGate();
  void BuildExtraTransmitters();
  VSTransmitter* BuildTransmitter(const char* key);
  bool BuildStages(VideoFrameReader* video, AudioReader* audio);
  void WireDataPath();
  void ConnectToSinks(sigslot::signal<int, void*>* source);
  void DestroyStages();

  void OnReaderReconfig(tVideoConfig* config) { SignalReconfig(config); }
  // The video reader asks before handing on each picture.
  void OnPaceControl(int kind, void* status);
  tAudioClientSetting MakeAudioClientSetting() const;
  void StartStages();
  void StopStages();
  void RunUntilStopped();

  VSStreamingGate* m_pGate = nullptr;
  VSAudioReader* m_pAudioReader = nullptr;
  VSAudioEncoder* m_pAudioEncoder = nullptr;
  VSVideoReader* m_pVideoReader = nullptr;
  VSVideoEncoder* m_pVideoEncoder = nullptr;
  VSPFilter* m_pFilter = nullptr;
  VSMuxer* m_pMuxer = nullptr;
  VSTransmitter* m_pMainTransmitter = nullptr;
  VSTransmitter* m_pExtraTransmitter1 = nullptr;
  VSTransmitter* m_pExtraTransmitter2 = nullptr;

  // Written by Init, the worker and OnWorkStop (on Stop's thread).
  std::atomic<int> m_State{kState_Created};
  VSBulletinBoard m_Board;
  bool m_bNoAudio = true;
  bool m_bNoMuxer = true;
  tAudioConfig m_AudioConfig{};
  // Set once 1007 went upward or a stop was asked for; stages report on
  // their own threads.
  std::atomic<bool> m_bExitReported{false};
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOSTREAMPRODUCER_H_
