/*
 * Builds the chain that turns captured pictures and sound into a sent stream, and runs it from one
 * worker thread. Init creates the stages from configured names while a shared board is registered,
 * then connects their signals: reader to encoder, through the muxer if there is one, then to the
 * main transmitter or the gate. DoWork starts the stages, waits in a message loop and stops them
 * again. Stage ends arrive from other threads and pass through the worker's queue, which lets one
 * report go upward. The flags m_bNoAudio and m_bNoMuxer, settled while building, decide the
 * wiring.
 */
#include "QVVideoStream/VideoStreamProducer/VideoStreamProducer.h"

#include <cstring>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/GenericVRConfig.h"
#include "QVVideoStream/VideoStreamProducer/VSAudioEncoder.h"
#include "QVVideoStream/VideoStreamProducer/VSAudioEncoderAAC.h"
#include "QVVideoStream/VideoStreamProducer/VSAudioReader.h"
#include "QVVideoStream/VideoStreamProducer/VSMuxer.h"
#include "QVVideoStream/VideoStreamProducer/VSPFilter.h"
#include "QVVideoStream/VideoStreamProducer/VSStreamingGate.h"
#include "QVVideoStream/VideoStreamProducer/VSTransmitter.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoder.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoReader.h"
#include "QVVideoStream/VideoStreamProducer/VideoStreamProducerConfiguration.h"
#include "base/LogMessage.h"
#include "base/MessageQueue.h"
#include "base/ScopedCurrentThread.h"
#include "base/SocketServer.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"

using Config = VideoStreamProducerConfiguration;

namespace {

// For stages that are ended through Destroy instead of a plain delete. Clearing the pointer makes
// a second call harmless, so DestroyStages can run after StopStages.
template <class Stage>
void DestroyWorkerStage(Stage** stage) {
  if (*stage) (*stage)->Destroy(true);
  *stage = nullptr;
}

template <class Stage>
void DeleteStage(Stage** stage) {
  delete *stage;
  *stage = nullptr;
}

}  // namespace

VideoStreamProducer::VideoStreamProducer() { SetName("VideoStreamProducer", this); }

VideoStreamProducer::~VideoStreamProducer() { DestroyStages(); }

void VideoStreamProducer::OnOptionChanged(const std::string& name, const QVObj& value) {
  // The producer has no option of its own: a scale request is the gate's.
  if (name == "VS_Config_Scale") return;
}

// ---------------------------------------------------------------- building

VideoStreamProducer::StageLookup VideoStreamProducer::CreateStage(const StageKey& key, void** stage) {
  *stage = nullptr;
  const std::string name = Config::Instance().GetStageName(key.key);
  // An empty name switches the stage off, which differs from a name the registry cannot make: the
  // callers for the filter and the sound encoder accept kStageAbsent but fail on kStageMissing.
  if (name.empty()) return kStageAbsent;
  FacilityRegistry* registry = FacilityRegistry::Instance();
  if (name == Config::kDefault) {
    // A default name wins over the default type. The filter relies on this: its key carries the
    // video encoder type, but the stage is created as kDefaultFilterName.
    if (!key.hasDefault) return kStageAbsent;
    *stage = key.defaultName ? registry->Create(key.defaultName) : registry->Create(key.defaultType);
  } else {
    *stage = registry->Create(name);
  }
  if (*stage == nullptr) {
    LOG(LS_ERROR) << "VideoStreamProducer: no stage for " << key.key << " = \"" << name << "\"";
    return kStageMissing;
  }
  return kStageCreated;
}

bool VideoStreamProducer::PublishBoard() {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  QVFeatureBulletinBoard* feature =
      static_cast<QVFeatureBulletinBoard*>(registry->GetObject(QVFeatureBulletinBoard::kObjectName));
  if (feature == nullptr) {
    LOG(LS_ERROR) << "VideoStreamProducer::Init: no " << QVFeatureBulletinBoard::kObjectName;
    return false;
  }
  m_Board.m_pFeatureBoard = feature;
  m_Board.m_VideoStreams = feature->m_VideoStreams;
  m_Board.m_Width = feature->m_Width;
  m_Board.m_Height = feature->m_Height;
  m_Board.m_PictureRate = GenericVRConfig::Instance().PlayRate(*feature);
  // The board is filled before it is registered, so a stage that looks it up finds the picture
  // size and rate in place. Registration fails while another producer's board is there; that one
  // must stay, so Init returns without unregistering.
  if (!registry->RegisterObject(VSBulletinBoard::kObjectName, &m_Board)) {
    LOG(LS_ERROR) << "VideoStreamProducer::Init: another producer is building";
    return false;
  }
  return true;
}

void VideoStreamProducer::UnpublishBoard() {
  FacilityRegistry::Instance()->UnregisterObject(VSBulletinBoard::kObjectName);
}

// Sound is optional: each early return leaves m_bNoAudio true and the session goes on with video
// only. The flag turns false only after the reader is initialised and its format is known.
void VideoStreamProducer::BuildAudio(AudioReader* audio) {
  m_bNoAudio = true;
  if (audio == nullptr) return;
  void* stage = nullptr;
  if (CreateStage({Config::kAudioReader, true, FacilityType_AudioReader, nullptr}, &stage) != kStageCreated) return;
  m_pAudioReader = static_cast<VSAudioReader*>(stage);
  if (!m_pAudioReader->Init(audio)) {
    LOG(LS_INFO) << "VideoStreamProducer: the sound reader cannot start, the session goes without sound";
    DestroyWorkerStage(&m_pAudioReader);
    return;
  }
  m_pAudioReader->SignalStateChanged.connect(this, &VideoStreamProducer::OnStageStateChanged);
  m_AudioConfig = m_pAudioReader->GetAudioConfig();
  // The format goes onto the registered board here, so stages built later can read it during their
  // own Init.
  std::memcpy(m_Board.m_AudioConfig, &m_AudioConfig, sizeof(m_Board.m_AudioConfig));
  m_bNoAudio = false;
}

bool VideoStreamProducer::BuildAudioEncoder() {
  void* stage = nullptr;
  const StageLookup lookup = m_bNoMuxer
                                 ? CreateStage({Config::kAudioEncoder, true, FacilityType_AudioEncoder, nullptr}, &stage)
                                 : CreateMuxedSoundEncoder(&stage);
  if (lookup == kStageAbsent) {
    // Sound with nothing to encode it cannot be sent: video only.
    DestroyWorkerStage(&m_pAudioReader);
    // Flag and board are reset together, so the stages built after this see a session without
    // sound. This happens only without a muxer, since CreateMuxedSoundEncoder never returns
    // kStageAbsent; a muxer already initialised for sound therefore keeps it.
    m_bNoAudio = true;
    std::memset(m_Board.m_AudioConfig, 0, sizeof(m_Board.m_AudioConfig));
    return true;
  }
  if (lookup == kStageMissing) return false;
  m_pAudioEncoder = static_cast<VSAudioEncoder*>(stage);
  std::memcpy(m_pAudioEncoder->m_AudioConfig, &m_AudioConfig, sizeof(m_pAudioEncoder->m_AudioConfig));
  if (!m_pAudioEncoder->Init()) {
    DeleteStage(&m_pAudioEncoder);
    return false;
  }
  m_pAudioEncoder->SignalStateChanged.connect(this, &VideoStreamProducer::OnStageStateChanged);
  return true;
}

// The transport stream labels its sound AAC, so with a muxer the sound is
// AAC whatever the encoder key names: anything else would reach the
// receiver as undecodable sound under the AAC label.
VideoStreamProducer::StageLookup VideoStreamProducer::CreateMuxedSoundEncoder(void** stage) {
  const std::string named = Config::Instance().GetStageName(Config::kAudioEncoder);
  // The configured name only affects the log. Even an empty name, which without a muxer would turn
  // sound off, gives the AAC encoder here.
  if (named != VSAudioEncoderAAC::kFacilityName) {
    LOG(LS_INFO) << "VideoStreamProducer: the transport stream carries AAC sound, not \"" << named << "\"";
  }
  *stage = FacilityRegistry::Instance()->Create(VSAudioEncoderAAC::kFacilityName);
  if (*stage == nullptr) {
    LOG(LS_ERROR) << "VideoStreamProducer: no stage for " << VSAudioEncoderAAC::kFacilityName;
    return kStageMissing;
  }
  return kStageCreated;
}

bool VideoStreamProducer::BuildVideoReader(VideoFrameReader* video) {
  void* stage = nullptr;
  if (CreateStage({Config::kVideoReader, true, FacilityType_VideoReader, nullptr}, &stage) != kStageCreated) {
    return false;
  }
  m_pVideoReader = static_cast<VSVideoReader*>(stage);
  if (!m_pVideoReader->Init(video)) {
    DestroyWorkerStage(&m_pVideoReader);
    return false;
  }
  m_pVideoReader->SignalStateChanged.connect(this, &VideoStreamProducer::OnStageStateChanged);
  m_pVideoReader->SignalReconfig.connect(this, &VideoStreamProducer::OnReaderReconfig);
  // Reconfiguration makes a round trip: a record from the reader, or from the gate, enters
  // OnReaderReconfig and leaves through the producer's SignalReconfig, which reaches both the
  // reader and the video encoder.
  SignalReconfig.connect(m_pVideoReader, &VSVideoReader::OnVideoConfig);
  return true;
}

bool VideoStreamProducer::BuildFilter() {
  void* stage = nullptr;
  const StageLookup lookup = CreateStage({Config::kFilter, true, FacilityType_VideoEncoder, kDefaultFilterName}, &stage);
  m_pFilter = static_cast<VSPFilter*>(stage);
  // No filter is acceptable and leaves m_pFilter null; only a configured filter that cannot be
  // made stops the build.
  return lookup != kStageMissing;
}

bool VideoStreamProducer::BuildVideoEncoder() {
  if (!BuildFilter()) return false;
  void* stage = nullptr;
  if (CreateStage({Config::kVideoEncoder, true, FacilityType_VideoEncoder, nullptr}, &stage) != kStageCreated) {
    LOG(LS_ERROR) << "VideoStreamProducer::Init: no video encoder";
    return false;
  }
  m_pVideoEncoder = static_cast<VSVideoEncoder*>(stage);
  // The filter is attached before the encoder's Init. If that Init fails, the filter is left for
  // DestroyStages to delete.
  if (m_pFilter) {
    m_pVideoEncoder->SetFilter(m_pFilter);
    m_pVideoEncoder->SignalFilterConfig.connect(m_pFilter, &VSPFilter::OnReconfig);
    m_pFilter->SignalDataRequest.connect(m_pVideoEncoder, &VSVideoEncoder::OnDataRequest);
  }
  if (!m_pVideoEncoder->Init()) {
    DestroyWorkerStage(&m_pVideoEncoder);
    return false;
  }
  m_pVideoEncoder->SignalStateChanged.connect(this, &VideoStreamProducer::OnStageStateChanged);
  SignalReconfig.connect(m_pVideoEncoder, &VSVideoEncoder::OnReconfig);
  return true;
}

// A muxer that is absent, unknown or fails Init does not fail the build. The encoders then feed
// the sinks directly, and the sound encoder is chosen by its own key.
void VideoStreamProducer::BuildMuxer() {
  m_bNoMuxer = true;
  void* stage = nullptr;
  if (CreateStage({Config::kMuxer, true, FacilityType_Muxer, nullptr}, &stage) != kStageCreated) return;
  m_pMuxer = static_cast<VSMuxer*>(stage);
  if (!m_pMuxer->Init(true, !m_bNoAudio)) {
    DeleteStage(&m_pMuxer);
    return;
  }
  m_pMuxer->SignalStateChanged.connect(this, &VideoStreamProducer::OnStageStateChanged);
  m_bNoMuxer = false;
}

// Returns null for each kind of failure, so a transmitter that cannot be made never fails Init.
// The result is not yet stored in a member, hence the direct delete.
VSTransmitter* VideoStreamProducer::BuildTransmitter(const char* key) {
  void* stage = nullptr;
  // Transmitters have no default: "Default" means none, like "".
  if (CreateStage({key, false, FacilityType_Muxer, nullptr}, &stage) != kStageCreated) return nullptr;
  VSTransmitter* transmitter = static_cast<VSTransmitter*>(stage);
  if (!transmitter->Init()) {
    delete transmitter;
    return nullptr;
  }
  transmitter->SignalStateChanged.connect(this, &VideoStreamProducer::OnStageStateChanged);
  return transmitter;
}

void VideoStreamProducer::BuildMainTransmitter() { m_pMainTransmitter = BuildTransmitter(Config::kMainTransmitter); }

bool VideoStreamProducer::BuildGate() {
  m_pGate = new VSStreamingGate;
  // The second argument tells the gate that no main transmitter exists, in which case
  // ConnectToSinks sends the stream to the gate. The main transmitter must therefore be built
  // first.
  if (!m_pGate->Init(true, m_pMainTransmitter == nullptr)) {
    DeleteStage(&m_pGate);
    return false;
  }
  m_pGate->SignalStateChanged.connect(this, &VideoStreamProducer::OnStageStateChanged);
  SignalAudioConfig.connect(m_pGate, &VSStreamingGate::OnAudioConfig);
  m_pGate->SignalReconfig.connect(this, &VideoStreamProducer::OnReaderReconfig);
  return true;
}

void VideoStreamProducer::BuildExtraTransmitters() {
  m_pExtraTransmitter1 = BuildTransmitter(Config::kExtraTransmitter1);
  // The second extra transmitter is tried only when the first exists; configuring the second alone
  // has no effect.
  if (m_pExtraTransmitter1) m_pExtraTransmitter2 = BuildTransmitter(Config::kExtraTransmitter2);
}

// The order carries dependencies: the muxer's Init needs to know whether there is sound, and the
// gate's Init whether there is a main transmitter. On false, the stages made so far stay in their
// members for Init to destroy.
bool VideoStreamProducer::BuildStages(VideoFrameReader* video, AudioReader* audio) {
  BuildAudio(audio);
  // The muxer comes before the sound encoder, which it decides.
  BuildMuxer();
  if (!m_bNoAudio && !BuildAudioEncoder()) return false;
  if (!BuildVideoReader(video) || !BuildVideoEncoder()) return false;
  BuildMainTransmitter();
  if (!BuildGate()) return false;
  BuildExtraTransmitters();
  return true;
}

bool VideoStreamProducer::Init(VideoFrameReader* video, AudioReader* audio) {
  m_pMainTransmitter = nullptr;
  if (!PublishBoard()) return false;
  bool built;
  {
    // Stage worker threads made now report to the producer's worker.
    talk_base::ScopedCurrentThread reporting_to_worker(worker());
    built = BuildStages(video, audio);
  }
  if (!built) {
    DestroyStages();
    UnpublishBoard();
    return false;
  }
  // Data signals are connected only once the build has succeeded, so WireDataPath can use the
  // required stages without null checks. The board is withdrawn afterwards, which lets another
  // producer build.
  WireDataPath();
  UnpublishBoard();
  m_State = kState_Initialised;
  return true;
}

// The main transmitter replaces the gate as the receiver of data, while the extra transmitters are
// added to whichever is used. Without a muxer but with sound this runs twice, once for each
// encoder.
void VideoStreamProducer::ConnectToSinks(sigslot::signal<int, void*>* source) {
  if (m_pMainTransmitter) {
    source->connect(m_pMainTransmitter, &VSTransmitter::OnDataReady);
  } else {
    source->connect(m_pGate, &VSStreamingGate::OnDataReady);
  }
  if (m_pExtraTransmitter1) source->connect(m_pExtraTransmitter1, &VSTransmitter::OnDataReady);
  if (m_pExtraTransmitter2) source->connect(m_pExtraTransmitter2, &VSTransmitter::OnDataReady);
}

void VideoStreamProducer::WireDataPath() {
  if (!m_bNoAudio) {
    m_pAudioReader->SignalDataReady.connect(m_pAudioEncoder, &VSAudioEncoder::OnDataReady);
    if (m_bNoMuxer) {
      ConnectToSinks(&m_pAudioEncoder->SignalDataReady);
    } else {
      m_pAudioEncoder->SignalDataReady.connect(m_pMuxer, &VSMuxer::OnDataReady);
    }
  }
  m_pVideoReader->SignalDataRequest.connect(this, &VideoStreamProducer::OnPaceControl);
  m_pVideoReader->SignalDataReady.connect(m_pVideoEncoder, &VSVideoEncoder::OnDataReady);
  // This is the return path: the encoder tells the reader that it has taken a picture, which the
  // reader awaits before handing on the next.
  m_pVideoEncoder->SignalDataRequest.connect(m_pVideoReader, &VSVideoReader::OnDataRequest);
  if (m_bNoMuxer) {
    ConnectToSinks(&m_pVideoEncoder->SignalDataReady);
  } else {
    m_pVideoEncoder->SignalDataReady.connect(m_pMuxer, &VSMuxer::OnDataReady);
    ConnectToSinks(&m_pMuxer->SignalDataReady);
  }
}

// Works on a half-built pipeline, as null stages are skipped. Readers go before the encoders they
// feed, and the video encoder before the filter it holds. After a normal run, StopStages has
// already cleared the readers, encoders and main transmitter.
void VideoStreamProducer::DestroyStages() {
  DestroyWorkerStage(&m_pAudioReader);
  DeleteStage(&m_pAudioEncoder);
  DestroyWorkerStage(&m_pVideoReader);
  DestroyWorkerStage(&m_pVideoEncoder);
  DeleteStage(&m_pFilter);
  DeleteStage(&m_pMuxer);
  DeleteStage(&m_pGate);
  DeleteStage(&m_pMainTransmitter);
  DeleteStage(&m_pExtraTransmitter1);
  DeleteStage(&m_pExtraTransmitter2);
}

// ---------------------------------------------------------------- running

void VideoStreamProducer::SetStreamHub(QVStreamHub* hub) {
  if (m_pGate) m_pGate->SetStreamHub(hub);
}

void VideoStreamProducer::Start() { SignalThread::Start(); }

void VideoStreamProducer::Stop() {
  if (m_State.load() == kState_Stopped) return;
  // Set before the teardown so that stages ending because of it are not reported upward as an
  // exit. Destroy(true) also deletes the producer, so the caller must not use it afterwards.
  m_bExitReported = true;
  Destroy(true);
}

void VideoStreamProducer::Suspend() {
  // A request outside kState_Running is dropped, not remembered: suspending before the worker has
  // reached that state has no later effect.
  if (m_State.load() != kState_Running) return;
  m_pVideoReader->Suspend();
  if (m_pAudioReader) m_pAudioReader->Suspend();
}

void VideoStreamProducer::Resume() {
  if (m_State.load() != kState_Running) return;
  m_pVideoReader->Resume();
  if (m_pAudioReader) m_pAudioReader->Resume();
}

void VideoStreamProducer::OnStageStateChanged(void* stage, int code) {
  if (code != kState_Exiting) return;
  // Posting wakes the worker's wait.
  worker()->Post(this, kMsgStageExited);
}

void VideoStreamProducer::OnMessage(talk_base::Message* message) {
  SignalThread::OnMessage(message);
  if (message->message_id != kMsgStageExited) return;
  // The exchange lets only the first report through: if both encoder and reader end, two messages
  // arrive but the second finds true and returns.
  if (m_bExitReported.exchange(true)) return;
  SignalStateChanged(this, kState_Exiting);
}

// Runs as a direct call from the video reader's signal. When the gate refuses, the producer
// reports an exit as a stage would, and the -1 written to status tells the reader about the
// refusal.
void VideoStreamProducer::OnPaceControl(int kind, void* status) {
  if (m_pGate->PaceControl()) return;
  OnStageStateChanged(this, kState_Exiting);
  if (status) *static_cast<int*>(status) = -1;
}

// Real format values are sent only for sound outside a muxer, for example 44100, 16 and the
// encoder's frame size. Muxed sound is announced as 0, 1, 1 and no sound as 0, 0, 0.
tAudioClientSetting VideoStreamProducer::MakeAudioClientSetting() const {
  if (m_bNoAudio) return {0, 0, 0};
  if (!m_bNoMuxer) return {0, 1, 1};
  return {m_AudioConfig.SamplesPerSec, static_cast<int16_t>(m_AudioConfig.BitsPerSample),
          static_cast<int16_t>(m_AudioConfig.FrameSize)};
}

void VideoStreamProducer::OnWorkStart() { m_bExitReported = false; }

void VideoStreamProducer::OnWorkStop() {
  // The state is stored before the wake-up, so the woken loop finds kState_Stopped when it tests
  // its condition.
  m_State = kState_Stopped;
  worker()->socketserver()->WakeUp();
}

// Each encoder starts before its reader, so the reader's first data meets a started encoder.
void VideoStreamProducer::StartStages() {
  if (!m_bNoAudio) {
    m_pAudioEncoder->Start();
    m_pAudioReader->Start();
  }
  if (m_pMainTransmitter) m_pMainTransmitter->Start();
  m_pVideoEncoder->Start();
  m_pVideoReader->Start();
}

void VideoStreamProducer::RunUntilStopped() {
  // Woken by every post (stage completions, 1007) and by OnWorkStop.
  while (m_State.load() == kState_Running) {
    talk_base::Message message;
    // A false result ends the loop too. A reported stage exit does not: the stages are stopped
    // only after the owner reacts by calling Stop or the queue gives up.
    if (!worker()->Get(&message, talk_base::kForever)) break;
    worker()->Dispatch(&message);
  }
}

void VideoStreamProducer::StopStages() {
  if (!m_bNoAudio) {
    DestroyWorkerStage(&m_pAudioReader);
    m_pAudioEncoder->Stop(true);
    m_pAudioEncoder = nullptr;
  }
  // A pace-control read that waits for the receiver would hold the reader.
  m_pGate->Stop();
  // Reader and encoder signal each other, so PreStop is called on both before either is destroyed.
  m_pVideoReader->PreStop();
  m_pVideoEncoder->PreStop();
  DestroyWorkerStage(&m_pVideoReader);
  DestroyWorkerStage(&m_pVideoEncoder);
  // The main transmitter goes after the encoders, which until then may still send data to it.
  if (m_pMainTransmitter) {
    m_pMainTransmitter->Stop(true);
    DeleteStage(&m_pMainTransmitter);
  }
}

void VideoStreamProducer::DoWork() {
  tAudioClientSetting setting = MakeAudioClientSetting();
  // Sent before the stages start, so the gate has the sound record before any data. The record is
  // a local variable, valid for the gate only during this call.
  SignalAudioConfig(&setting);
  StartStages();
  // Not over a stop that came before the worker got here.
  int expected = kState_Initialised;
  // If OnWorkStop has already stored kState_Stopped, the exchange fails, the loop is skipped and
  // the stages just started are stopped at once.
  m_State.compare_exchange_strong(expected, kState_Running);
  RunUntilStopped();
  StopStages();
  LOG(LS_INFO) << "VS Stopped!";
  m_State = kState_Stopped;
}
