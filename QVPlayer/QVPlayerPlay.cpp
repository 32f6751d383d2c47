#include "QVPlayer/QVPlayer.h"

#include <chrono>
#include <optional>
#include <thread>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/MessageArg.h"
#include "QVPlayer/QVBroker.h"
#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/QVLiveDomainGroup.h"
#include "QVPlayer/QVPlaybackController.h"
#include "QVPlayer/QVPlayerFeature.h"
#include "QVPlayer/QVStreamHub.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/DataManager.h"
#include "base/LogMessage.h"
#include "base/MessageData.h"
#include "base/ScopedCurrentThread.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"

// The player's client sessions: the play roads, the broker's client-side
// slots, stopping, suspending and resuming a session, and a feature that
// ends by itself.

void QVPlayer::HandleStop() {
  if (host_service_.load()) {
    StopHostReceptions();
    return;
  }
  std::lock_guard<std::mutex> session(session_mutex_);
  QVPlayerFeature* feature = current_feature_;
  if (!feature) return;
  current_feature_ = nullptr;
  EndSession(feature, nullptr);
  // Nothing plays any more, so nothing may claim it does.
  playing_.store(false);
}

void QVPlayer::HandleStopMedia() {
  // The session is taken apart with the stop's caller as the current
  // thread, as it was built; the execution thread is itself again after.
  if (stop_caller_) talk_base::ThreadManager::SetCurrent(stop_caller_);
  {
    std::lock_guard<std::mutex> session(session_mutex_);
    if (QVPlayerFeature* feature = current_feature_) {
      current_feature_ = nullptr;
      EndSession(feature, "All Channels closed!");
    }
    playing_.store(false);
  }
  talk_base::ThreadManager::SetCurrent(execution_thread_);
  LOG_TAG(LS_INFO, "OnMessage") << "Peer Media Stopped!";
}

void QVPlayer::HandleFeatureEvent(QVPlayerFeature* feature, int event) {
  if (event != QVPlayerFeature::kEventEnded || !feature) return;
  if (IsHostFeature(feature)) {
    EndHostSession(feature);
    LOG_TAG(LS_INFO, "OnMessage") << "Player notify UI feature exiting";
    PostCheckPoint(3);
    return;
  }
  {
    std::lock_guard<std::mutex> session(session_mutex_);
    // Taken first so that no stop in between meets a feature being deleted.
    if (feature == current_feature_) {
      current_feature_ = nullptr;
      playing_.store(false);
    }
    const std::string name = feature->GetFacilityName();
    const int type = feature->GetFacilityType();
    EndSession(feature, "All Channels closed!");
    // Only the feature's own registration goes; a client feature has none.
    FacilityRegistry* registry = FacilityRegistry::Instance();
    if (registry->GetObject(name) == static_cast<void*>(feature)) {
      registry->UnregisterObject(static_cast<FacilityType>(type), name);
    }
  }
  LOG_TAG(LS_INFO, "OnMessage") << "Player notify UI feature exiting";
  PostCheckPoint(3);
}

void QVPlayer::EndSession(QVPlayerFeature* feature, const char* closed_log) {
  // Streams first: every blocked read and write of the pipeline and the
  // services ends at once, so the stops below never wait on the peer.
  QVStreamHub* hub = feature->GetStreamHub();
  if (hub) hub->CloseAll();
  if (closed_log) LOG_TAG(LS_INFO, "OnMessage") << closed_log;
  feature->Stop();
  if (playback_controller_) playback_controller_->Stop();
  DetachServices(hub);
  QVStreamHub* release = playback_controller_ ? playback_controller_->GetStreamHub() : hub;
  if (release) broker_->ReleaseStreamHub(release);
  if (playback_broker_hub_ && playback_broker_hub_ != release) {
    broker_->ReleaseStreamHub(playback_broker_hub_);
  }
  playback_broker_hub_ = nullptr;
  DeleteFeature(feature);
  delete playback_controller_;
  playback_controller_ = nullptr;
}

void QVPlayer::DeleteFeature(QVPlayerFeature* feature) {
  // An end report still queued for this feature must not outlive it; the
  // reports of other features keep their turn.
  talk_base::MessageList removed;
  execution_thread_->Clear(this, MSG_FEATURE_EVENT, &removed);
  for (talk_base::Message& message : removed) {
    auto* data = static_cast<talk_base::ScopedMessageData<FeatureEventArgs>*>(message.pdata);
    if (data->data()->arg1 == feature) {
      delete data;
    } else {
      execution_thread_->Post(this, MSG_FEATURE_EVENT, data);
    }
  }
  feature->SignalStateChanged.disconnect(this);
  delete feature;
}

// ---- Client sessions ----

const QVPlayer::RoadSteps QVPlayer::kPlayMediaSteps = {kRoadPlayMedia, "execPlayMedia", true, true,
                                                       true};
const QVPlayer::RoadSteps QVPlayer::kPlaySteps = {kRoadPlay, "execPlay", false, false, false};
const QVPlayer::RoadSteps QVPlayer::kBroadcastSteps = {kRoadBroadcast, "execBroadcastMedia", true,
                                                       true, true};

int QVPlayer::PlayMedia(BelongingsRecord* peer) { return PlayMedia(peer, nullptr); }

int QVPlayer::PlayMedia(BelongingsRecord* peer, std::shared_ptr<QVConnectCancel> cancel) {
  if (!peer) return kPlayFeatureNotAvailable;
  int refusal = kPlayFeatureNotAvailable;
  if (!ClaimRoad(kPlayMediaSteps.tag, &refusal, std::move(cancel))) return refusal;
  const int result = RunRoad(kPlayMediaSteps, peer, nullptr);
  ReleaseRoad();
  return result;
}

int QVPlayer::Play(BelongingsRecord* peer) {
  if (!peer) return kPlayFeatureNotAvailable;
  int refusal = kPlayFeatureNotAvailable;
  if (!ClaimRoad(kPlaySteps.tag, &refusal)) return refusal;
  const int result = RunRoad(kPlaySteps, peer, nullptr);
  ReleaseRoad();
  return result;
}

int QVPlayer::BroadcastMedia(QVLiveDomainGroup* group) {
  if (!group) return kPlayFeatureNotAvailable;
  int refusal = kPlayFeatureNotAvailable;
  if (!ClaimRoad(kBroadcastSteps.tag, &refusal)) return refusal;
  BelongingsRecord common;
  group->GetCommonProperties(common);
  const int result = RunRoad(kBroadcastSteps, &common, group);
  ReleaseRoad();
  return result;
}

bool QVPlayer::ClaimRoad(const char* tag, int* refusal, std::shared_ptr<QVConnectCancel> cancel) {
  std::lock_guard<std::mutex> session(session_mutex_);
  if (ending_.load()) {
    LOG_TAG(LS_INFO, tag) << "the player is ending; the request is refused";
    *refusal = kPlayUnreachable;
    return false;
  }
  if (playing_.load()) {
    LOG_TAG(LS_INFO, tag) << "a feature is already playing; nothing to do";
    *refusal = kPlayOk;
    return false;
  }
  if (road_active_ || current_feature_) {
    LOG_TAG(LS_WARNING, tag) << "another play is under way; the request is refused";
    *refusal = kPlayFeatureNotAvailable;
    return false;
  }
  road_active_ = true;
  std::lock_guard<std::mutex> road_cancel(road_cancel_mutex_);
  road_cancel_ = cancel ? std::move(cancel) : std::make_shared<QVConnectCancel>();
  return true;
}

void QVPlayer::ReleaseRoad() {
  {
    std::lock_guard<std::mutex> cancel(road_cancel_mutex_);
    road_cancel_.reset();
  }
  std::lock_guard<std::mutex> session(session_mutex_);
  road_active_ = false;
}

std::shared_ptr<QVConnectCancel> QVPlayer::RoadCancel() {
  std::lock_guard<std::mutex> cancel(road_cancel_mutex_);
  return road_cancel_;
}

void QVPlayer::CancelPlay() {
  if (std::shared_ptr<QVConnectCancel> cancel = RoadCancel()) {
    LOG_TAG(LS_INFO, "CancelPlay") << "the play under way stops waiting for its peer";
    cancel->Cancel();
  }
}

void QVPlayer::BeginShutdown() {
  {
    std::lock_guard<std::mutex> session(session_mutex_);
    ending_.store(true);
  }
  CancelPlay();
  CloseHostRequests(nullptr);
  CancelHostSetups();
}

QVPlayerFeature* QVPlayer::CreateFeature(Road road, uint32_t wanted, const char* tag) {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  void* created = nullptr;
  switch (wanted) {
    case 1:
      if (road == kRoadBroadcast) {
        LOG_TAG(LS_ERROR, tag) << "Desktop Feature not support";
        return nullptr;
      }
      current_feature_code_ = 1;
      created = registry->Create(FacilityType_DesktopFeature);
      break;
    case 2:
      if (road == kRoadBroadcast) {
        LOG_TAG(LS_ERROR, tag) << "Cam Feature not support";
        return nullptr;
      }
      current_feature_code_ = 2;
      created = registry->Create(FacilityType_CameraFeature);
      break;
    case 32:
      if (road != kRoadPlay) return nullptr;
      current_feature_code_ = 2;
      created = registry->Create(FacilityType_CameraFeature);
      break;
    case 4:
      current_feature_code_ = 4;
      created = registry->Create("QV_Feature_PushDesktop");
      break;
    case 8:
      if (road == kRoadPlay) return nullptr;
      current_feature_code_ = 8;
      created = registry->Create("QV_Feature_PushCam");
      break;
    case 64:
      if (road == kRoadPlay) return nullptr;
      current_feature_code_ = 64;
      created = registry->Create("QV_Feature_ImageCast");
      break;
    default:
      return nullptr;
  }
  if (!created) LOG_TAG(LS_ERROR, tag) << "Feature not support";
  return static_cast<QVPlayerFeature*>(created);
}

int QVPlayer::RunRoad(const RoadSteps& steps, BelongingsRecord* peer, QVLiveDomainGroup* group) {
  QVPlayerFeature* feature = CreateFeature(steps.road, peer->m_WantedFeature, steps.tag);
  if (!feature) return kPlayFeatureNotAvailable;
  road_feature_ = feature;
  if (group) {
    broker_->SetGroup(group);
  } else {
    broker_->SetPeer(*peer);
  }
  broker_->SignalQueryStreamFlags.connect(feature, &QVPlayerFeature::QueryStreamFlags);
  broker_->SignalStreamsOpened.connect(feature, &QVPlayerFeature::OnStreamsOpened);
  QVStreamHub* hub = nullptr;
  const std::shared_ptr<QVConnectCancel> cancel = RoadCancel();
  // Cut short before it began: the peer is not even asked.
  int result = cancel->IsCancelled() ? kPlayUnreachable : broker_->Authenticate(cancel.get());
  if (result == QVBroker::kAccepted) result = ConnectAndStart(steps, feature, &hub);
  broker_->SignalQueryStreamFlags.disconnect(feature);
  broker_->SignalStreamsOpened.disconnect(feature);
  road_feature_ = nullptr;

  if (result == kPlayOk) {
    host_service_.store(false);
    return kPlayOk;
  }
  if (hub) {
    DetachServices(hub);
    broker_->ReleaseStreamHub(hub);
  }
  DeleteFeature(feature);
  return result;
}

int QVPlayer::ConnectAndStart(const RoadSteps& steps, QVPlayerFeature* feature, QVStreamHub** hub) {
  // The peer needs a moment between its answer and the first stream.
  std::this_thread::sleep_for(std::chrono::microseconds(3000));
  const unsigned flags = feature->GetRequirementFlags();
  *hub = broker_->SetupChannels(StreamMaskFor(flags), RoadCancel().get());
  if (!*hub) {
    if (steps.log_steps) LOG_TAG(LS_INFO, steps.tag) << "Setup channels failed!!";
    return kPlayUnreachable;
  }
  if (steps.log_steps) LOG_TAG(LS_INFO, steps.tag) << "Setup channels successfully!";
  feature->SetStreamHub(*hub);
  AttachServices(feature, *hub, flags);
  // The worker threads the feature makes report to the execution thread;
  // the caller's own current thread is back once the road is over.
  std::optional<talk_base::ScopedCurrentThread> reporting_to_execution;
  if (steps.make_current) reporting_to_execution.emplace(execution_thread_);
  if (!feature->Init(execution_thread_, false, &bulletin_board_)) {
    if (steps.log_steps) LOG_TAG(LS_INFO, steps.tag) << "Feature init failed!!";
    return kPlayFeatureFailed;
  }
  if (steps.log_steps) LOG_TAG(LS_INFO, steps.tag) << "Feature init successfully!";
  if (steps.hear_end) feature->SignalStateChanged.connect(this, &QVPlayer::OnFeatureEvent);
  if (!StartPlaying(feature)) {
    if (steps.log_steps) LOG_TAG(LS_INFO, steps.tag) << "Feature play failed!!";
    return kPlayFeatureFailed;
  }
  if (steps.log_steps) LOG_TAG(LS_INFO, steps.tag) << "Feature play successfully!";
  return kPlayOk;
}

bool QVPlayer::StartPlaying(QVPlayerFeature* feature) {
  std::lock_guard<std::mutex> session(session_mutex_);
  current_feature_ = feature;
  playing_.store(true);
  if (feature->Play()) return true;
  current_feature_ = nullptr;
  playing_.store(false);
  return false;
}

unsigned QVPlayer::StreamMaskFor(unsigned requirement_flags) {
  unsigned mask = 0;
  if (requirement_flags & QVPlayerFeature::kRequireCommandService) {
    mask |= QVStreamType_CommandReceive | QVStreamType_CommandSend;
  }
  if (requirement_flags & QVPlayerFeature::kRequireDataService) {
    mask |= QVStreamType_DataReceive | QVStreamType_DataSend;
  }
  return mask;
}

void QVPlayer::AttachServices(QVPlayerFeature* feature, QVStreamHub* hub,
                              unsigned requirement_flags) {
  std::lock_guard<std::mutex> lock(services_mutex_);
  // A manager already carrying another session keeps it: this session goes
  // without that service rather than taking the other one's channels. A
  // free manager belongs to this hub even when a stream is missing, so the
  // streams it did take are given back with the session.
  if (!command_channels_hub_) {
    command_channels_hub_ = hub;
    command_manager_->AddChannels(hub);
    if (requirement_flags & QVPlayerFeature::kRequireCommandService) {
      feature->SetService(QVPlayerFeature::kCommandServiceName,
                          command_manager_->GetCommandService(hub));
    }
  } else {
    LOG_TAG(LS_WARNING, "AttachServices") << "the command channels serve another session";
  }
  if (!data_channels_hub_) {
    data_channels_hub_ = hub;
    data_manager_->AddChannels(hub);
    if (requirement_flags & QVPlayerFeature::kRequireDataService) {
      feature->SetService(QVPlayerFeature::kDataServiceName, data_manager_->GetDataService(hub));
    }
  } else {
    LOG_TAG(LS_WARNING, "AttachServices") << "the data channels serve another session";
  }
}

void QVPlayer::DetachServices(QVStreamHub* hub) {
  if (!hub) return;
  std::lock_guard<std::mutex> lock(services_mutex_);
  if (command_channels_hub_ == hub) {
    command_manager_->RemoveChannels(hub);
    command_channels_hub_ = nullptr;
  }
  if (data_channels_hub_ == hub) {
    data_manager_->RemoveChannels(hub);
    data_channels_hub_ = nullptr;
  }
}

int QVPlayer::PlayMediaWithPlayback(BelongingsRecord* peer, const std::string& controller_name) {
  const char* const tag = kPlayMediaSteps.tag;
  // Unlike the other roads this one is refused while a feature plays: its
  // controller would take over the session of the feature playing.
  int refusal = kPlayFeatureNotAvailable;
  if (!peer || !ClaimRoad(tag, &refusal)) return kPlayFeatureNotAvailable;
  QVPlayerFeature* feature = CreateFeature(kRoadPlayMedia, peer->m_WantedFeature, tag);
  if (!feature) {
    ReleaseRoad();
    return kPlayFeatureNotAvailable;
  }
  road_feature_ = feature;
  const bool discovering = peer->m_DiscoveringState != 2;
  QVStreamHub* broker_hub = nullptr;
  int result = kPlayOk;
  unsigned flags = 0;
  if (discovering) {
    broker_->SetPeer(*peer);
    broker_->SignalQueryStreamFlags.connect(feature, &QVPlayerFeature::QueryStreamFlags);
    broker_->SignalStreamsOpened.connect(feature, &QVPlayerFeature::OnStreamsOpened);
    result = broker_->Authenticate(RoadCancel().get());
    if (result == kPlayOk) {
      std::this_thread::sleep_for(std::chrono::microseconds(3000));
      flags = feature->GetRequirementFlags();
      broker_hub = broker_->SetupChannels(StreamMaskFor(flags), RoadCancel().get());
      LOG_TAG(LS_INFO, tag) << (broker_hub ? "Setup channels successfully!" : "Setup channels failed!!");
      if (!broker_hub) result = kPlayUnreachable;
    }
    broker_->SignalQueryStreamFlags.disconnect(feature);
    broker_->SignalStreamsOpened.disconnect(feature);
  }
  QVPlaybackController* controller = nullptr;
  QVStreamHub* session_hub = nullptr;
  // As in the other roads, until this one is over.
  std::optional<talk_base::ScopedCurrentThread> reporting_to_execution;
  if (result == kPlayOk) {
    reporting_to_execution.emplace(execution_thread_);
    controller = static_cast<QVPlaybackController*>(FacilityRegistry::Instance()->Create(controller_name));
    if (!controller) {
      LOG_TAG(LS_ERROR, tag) << "Playback controller not support";
      result = kPlayFeatureNotAvailable;
    } else if (!controller->Init(feature)) {
      LOG_TAG(LS_INFO, tag) << "Playback controller init failed!!";
      result = kPlayFeatureFailed;
    } else if (!discovering && !controller->SetupFeature(feature)) {
      LOG_TAG(LS_INFO, tag) << "Playback controller setup feature failed!!";
      result = kPlayFeatureFailed;
    }
  }
  if (result == kPlayOk) {
    if (!broker_hub) {
      controller->SignalQueryStreamFlags.connect(feature, &QVPlayerFeature::QueryStreamFlags);
      controller->SignalStreamsOpened.connect(feature, &QVPlayerFeature::OnStreamsOpened);
    }
    session_hub = controller->SetupChannels(broker_hub);
    feature->SetStreamHub(session_hub);
    if (session_hub) AttachServices(feature, session_hub, flags);
    if (!feature->Init(execution_thread_, false, &bulletin_board_)) {
      LOG_TAG(LS_INFO, tag) << "Feature init failed!!";
      result = kPlayFeatureFailed;
    } else {
      LOG_TAG(LS_INFO, tag) << "Feature init successfully!";
      feature->SignalStateChanged.connect(this, &QVPlayer::OnFeatureEvent);
      std::lock_guard<std::mutex> session(session_mutex_);
      playback_controller_ = controller;
      playback_broker_hub_ = broker_hub;
      current_feature_ = feature;
      playing_.store(true);
      if (!feature->Play()) {
        LOG_TAG(LS_INFO, tag) << "Feature play failed!!";
        result = kPlayFeatureFailed;
      } else if (!controller->Start()) {
        LOG_TAG(LS_INFO, tag) << "Playback controller start failed!!";
        result = kPlayFeatureFailed;
      } else {
        LOG_TAG(LS_INFO, tag) << "Playback start successfully!";
      }
      if (result != kPlayOk) {
        playback_controller_ = nullptr;
        playback_broker_hub_ = nullptr;
        current_feature_ = nullptr;
        playing_.store(false);
      }
    }
  }
  road_feature_ = nullptr;
  if (result == kPlayOk) {
    host_service_.store(false);
  } else {
    if (session_hub) DetachServices(session_hub);
    delete controller;
    if (broker_hub) broker_->ReleaseStreamHub(broker_hub);
    DeleteFeature(feature);
  }
  ReleaseRoad();
  return result;
}

void QVPlayer::StopMedia() {
  if (!playing_.load()) return;
  stop_caller_ = talk_base::Thread::Current();
  execution_thread_->Post(this, MSG_STOP_MEDIA);
}

void QVPlayer::SuspendMedia() {
  std::lock_guard<std::mutex> session(session_mutex_);
  if (playing_.load() && current_feature_) current_feature_->Suspend();
}

void QVPlayer::ResumeMedia() {
  std::lock_guard<std::mutex> session(session_mutex_);
  if (playing_.load() && current_feature_) current_feature_->Resume();
}

void QVPlayer::OnFillAuthRequest(BelongingsRecord* peer,
                                 Broker_MSG_Auth::PayloadType::AuthRequestType* request) {
  QVPlayerFeature* feature = road_feature_;
  if (!feature || !request) return;
  switch (current_feature_code_) {
    case 1: case 2: case 4: request->RequestFeature = current_feature_code_; break;
    case 8: request->RequestFeature = 4; break;
    case 64: request->RequestFeature = 16; break;
    default: request->RequestFeature = 0; break;
  }
  request->Requirements = feature->GetRequirement();
  request->Default = 0;
  request->Options = feature->GetSupportedOptions() & peer->m_FeatureOptions;
  int width = 0;
  unsigned height = 0;
  feature->GetVideoSize(&width, &height);
  request->VideoWidth = static_cast<uint16_t>(width);
  request->VideoHeight = static_cast<uint16_t>(height);
  request->UsingServerVideoDim = 0;
  request->DeviceID = static_cast<uint16_t>(bulletin_board_.m_DeviceID);
  Broker_MSG_Auth::SetText(request->PeerName, bulletin_board_.m_PeerName,
                           Broker_MSG_Auth::PayloadType::AuthRequestType::kPeerNameMaxChars);
}

void QVPlayer::OnAuthDone(BelongingsRecord* peer,
                          Broker_MSG_Auth::PayloadType::AuthResponseType* response) {
  QVPlayerFeature* feature = road_feature_;
  if (!feature || !response) return;
  int width = 0;
  int height = 0;
  if (response->VideoSize != 0) {
    width = response->VideoWidth();
    height = response->VideoHeight();
    LOG_TAG(LS_INFO, "OnAuthDone") << "Authentication - Video Resolution: Using peer's resolution "
                                   << width << " x " << height;
  }
  unsigned agreed = 0;
  // The requesting side goes on whatever the verdict: the peer accepted.
  feature->SetRequirement(response->Requirements, &agreed);
  feature->SetOptions(response->Options);
  feature->SetVideoSize(width, height);
}

void QVPlayer::OnFeatureEvent(void* feature, int event) {
  execution_thread_->Post(this, MSG_FEATURE_EVENT,
                          new talk_base::ScopedMessageData<FeatureEventArgs>(new FeatureEventArgs{
                              static_cast<QVPlayerFeature*>(feature), event}));
}
