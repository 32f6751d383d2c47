#include "QVPlayer/QVPlayer.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "QVPlayer/BelongingsManager.h"
#include "QVPlayer/AnswerMessageData.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/CommandMsgTranslator.h"
#include "QVPlayer/DataManager.h"
#include "QVPlayer/MessageArg.h"
#include "QVPlayer/QVBroker.h"
#include "QVPlayer/QVHostPeerPinning.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVLiveDomainGroup.h"
#include "QVPlayer/QVPlaybackController.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "QVPlayer/QVPlayerFeature.h"
#include "QVPlayer/QVStreamHub.h"
#include "QVPlayer/QVVariant.h"
#include "base/FileStream.h"
#include "base/LogMessage.h"
#include "base/MessageData.h"
#include "base/MessageDigest.h"
#include "base/ScopedCurrentThread.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"

namespace {

typedef MessageArg4<std::string, std::string, std::string, std::string> LoginArgs;
typedef MessageArg1<std::string> LogoutArgs;
typedef MessageArg2<QVLiveDomain*, int> StatusArgs;
typedef MessageArg1<BelongingsRecord> PlayArgs;
typedef MessageArg2<QVPlayerFeature*, int> FeatureEventArgs;
using AuthRequest = Broker_MSG_Auth::PayloadType::AuthRequestType;
using AuthResponse = Broker_MSG_Auth::PayloadType::AuthResponseType;

// How a peer's RequestFeature is served: the kind it occupies (one feature
// of a kind at a time) and how the feature is made.
struct HostFeatureKind {
  uint32_t code;
  FacilityType type;
  const char* factory_name;  // null: created by type
};

const HostFeatureKind kHostFeatureKinds[] = {
    {1, FacilityType_DesktopFeature, nullptr},
    {2, FacilityType_CameraFeature, nullptr},
    {4, FacilityType_DesktopFeature, "QV_Feature_PushDesktop"},
    {8, FacilityType_CameraFeature, "QV_Feature_PushCam"},
    {16, FacilityType_ImageCastFeature, nullptr},
};

const HostFeatureKind* FindHostFeatureKind(uint32_t code) {
  for (const HostFeatureKind& kind : kHostFeatureKinds) {
    if (kind.code == code) return &kind;
  }
  return nullptr;
}

// The stream a peer has just authenticated on, from the broker's
// SignalPeerAuthenticated to its SignalPeerAuthRequest: both run on the
// same reception thread, one right after the other.
thread_local QVStream* t_authenticated_stream = nullptr;

QVObjMap ErrorResult(int32_t code) {
  QVObjMap results;
  results["ErrorCode"] = QVObj(code);
  return results;
}

// The board of the one live player, published by its constructor.
std::atomic<QVPlayerBulletinBoard*> g_published_board{nullptr};

template <class Args>
Args& ArgsOf(talk_base::Message* msg) {
  return *static_cast<talk_base::ScopedMessageData<Args>*>(msg->pdata)->data();
}

// Creates every missing folder on the way to `path`'s folder.
void MakeParentFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

QVPlayer::QVPlayer() {
  QVPlayerBulletinBoard* none = nullptr;
  g_published_board.compare_exchange_strong(none, &bulletin_board_);
}

QVPlayer::~QVPlayer() {
  // A reception thread waiting in OnPeerAuthRequest is released first and no
  // new request waits from now on: the disconnection below waits for the
  // emissions in progress, and the broker's stop joins the receptions.
  BeginRefusingHostRequests();
  // No option change or domain status may reach a player being taken apart.
  disconnect_all();
  // The receptions and tracers belong to the domains: stop them while the
  // domains still exist.
  if (broker_) broker_->Stop();
  DropAllCheckedFeatures();
  if (belongings_manager_) belongings_manager_->StopScan();
  // Host sessions end while the managers and the broker still exist.
  std::set<QVPlayerFeature*> serving;
  {
    std::lock_guard<std::mutex> lock(host_features_mutex_);
    serving = host_features_;
  }
  for (QVPlayerFeature* feature : serving) EndHostSession(feature);
  // An authorised command may still be connecting through a domain: the
  // command manager joins its executors before the domains go.
  delete command_manager_;
  command_manager_ = nullptr;
  DeleteDomains();
  delete broker_;
  delete belongings_manager_;
  delete current_feature_;
  delete playback_controller_;
  delete data_manager_;
  QVPlayerBulletinBoard* mine = &bulletin_board_;
  g_published_board.compare_exchange_strong(mine, nullptr);
}

QVPlayerBulletinBoard* QVPlayer::GetBulletinBoard() { return g_published_board.load(); }

bool QVPlayer::Init(talk_base::Thread* execution_thread) {
  SetUpLogging();
  LOG_TAG(LS_INFO, "Init") << "QVPlayer init";

  broker_ = new QVBroker;
  broker_->Init();
  broker_->SignalFillAuthRequest.connect(this, &QVPlayer::OnFillAuthRequest);
  broker_->SignalAuthDone.connect(this, &QVPlayer::OnAuthDone);
  broker_->SignalVerifyRequest.connect(this, &QVPlayer::OnCheckCredentials);
  broker_->SignalCheckPeerRequest.connect(this, &QVPlayer::OnPeerRequestCheck);
  broker_->SignalPeerAuthenticated.connect(this, &QVPlayer::OnPeerAuthenticated);
  broker_->SignalPeerAuthRequest.connect(this, &QVPlayer::OnPeerAuthRequest);
  broker_->SignalOtherMessage.connect(this, &QVPlayer::OnPeerAuthorizedCommand);
  belongings_manager_ = new BelongingsManager;
  belongings_manager_->Init();
  command_manager_ = new CommandManager;
  command_manager_->Init();
  data_manager_ = new DataManager;
  data_manager_->Init();
  command_manager_->AddCommandHandler(kCalStatisticsCommand, this);
  command_manager_->AddCommandHandler(kLaunchIperfCommand, this);

  QVPlayerConfiguration& config = QVPlayerConfiguration::Instance();
  config.SignalOptionChanged.connect(this, &QVPlayer::OnConfigChanged);
  bulletin_board_.SetFeatures(
      QVPlayerBulletinBoard::FeaturesFor(config.GetFlag(QVPlayerConfiguration::kDesktopEnable, true),
                                         config.GetFlag(QVPlayerConfiguration::kCamEnable, true)));

  execution_thread_ = execution_thread;
  PostCheckPoint(0);
  return true;
}

void QVPlayer::SetUpLogging() {
  talk_base::LogMessage::LogThreads(true);
  talk_base::LogMessage::LogTimestamps(true);
  talk_base::LogMessage::LogToDebug(talk_base::LS_INFO);
  const std::string path =
      QVPlayerConfiguration::Instance().GetText(QVPlayerConfiguration::kLogFile);
  if (!path.empty()) OpenLogFile(path);
}

void QVPlayer::OpenLogFile(const std::string& path) {
  MakeParentFolders(path);
  auto* file = new talk_base::FileStream;
  // A log file that cannot be opened is skipped without a word.
  if (file->Open(path, "wb") && file->DisableBuffering()) {
    talk_base::LogMessage::LogToStream(file, talk_base::LS_INFO);
  } else {
    delete file;
  }
}

void QVPlayer::PostCheckPoint(int32_t checkpoint) {
  QVObjMap data;
  data["CHECKPOINT"] = QVObj(checkpoint);
  NotificationManager::Instance()->PostNotification(kCheckPointsNotification, data);
}

// ---- Bridge operations (main thread) ----

void QVPlayer::LoginDomain(const std::string& name, const std::string& user,
                           const std::string& password, const std::string& notification) {
  execution_thread_->Post(this, MSG_LOGIN_DOMAIN,
                          new talk_base::ScopedMessageData<LoginArgs>(
                              new LoginArgs{name, user, password, notification}));
}

void QVPlayer::LogoutDomain(const std::string& name) {
  execution_thread_->Post(this, MSG_LOGOUT_DOMAIN,
                          new talk_base::ScopedMessageData<LogoutArgs>(new LogoutArgs{name}));
}

QVLiveDomain* QVPlayer::GetDomain(const std::string& name, const std::string& notification) {
  return FindOrCreateDomain(name, notification, "GetDomain");
}

bool QVPlayer::Start() {
  if (!service_requested_.exchange(true)) execution_thread_->Post(this, MSG_START);
  return true;
}

bool QVPlayer::StartService() {
  if (!service_requested_.exchange(true)) execution_thread_->Post(this, MSG_START_SERVICE);
  return true;
}

void QVPlayer::Stop() {
  if (!service_requested_.exchange(false)) return;
  if (host_service_.load()) {
    execution_thread_->Post(this, MSG_STOP);
  } else {
    HandleStop();
  }
}

void QVPlayer::StopService() {
  if (service_requested_.exchange(false)) execution_thread_->Post(this, MSG_STOP_SERVICE);
}

bool QVPlayer::Command(int32_t code, QVVariant* value) {
  QVObjMap data;
  data["CMD"] = QVObj(code);
  if (value) {
    switch (value->type) {
      case QVVariant::kInteger: data["VALUE"] = QVObj(value->integer); break;
      case QVVariant::kPointer: data["VALUE"] = QVObj(value->pointer); break;
      case QVVariant::kBool: data["VALUE"] = QVObj(value->boolean); break;
      default: data["VALUE"] = QVObj(); break;
    }
  }
  NotificationManager::Instance()->PostNotification(kCommandNotification, data);
  return true;
}

bool QVPlayer::IsDomainLoggedIn(QVLiveDomain* domain) {
  std::lock_guard<std::mutex> lock(domains_mutex_);
  return logged_in_domains_.count(domain) != 0;
}

// ---- Execution thread ----

void QVPlayer::OnMessage(talk_base::Message* msg) {
  // The handler frees the payload, whatever the message.
  std::unique_ptr<talk_base::MessageData> payload(msg->pdata);
  switch (msg->message_id) {
    case MSG_LOGIN_DOMAIN: {
      const LoginArgs& args = ArgsOf<LoginArgs>(msg);
      HandleLoginDomain(args.arg1, args.arg2, args.arg3, args.arg4);
      break;
    }
    case MSG_LOGOUT_DOMAIN:
      HandleLogoutDomain(ArgsOf<LogoutArgs>(msg).arg1);
      break;
    case MSG_START:
    case MSG_START_SERVICE:
      HandleStartHostService();
      break;
    case MSG_STOP:
      HandleStop();
      break;
    case MSG_STOP_SERVICE:
      HandleStopHostService();
      break;
    case MSG_DOMAIN_STATUS: {
      const StatusArgs& args = ArgsOf<StatusArgs>(msg);
      HandleDomainStatus(args.arg1, args.arg2);
      break;
    }
    case MSG_PLAY:
      Play(&ArgsOf<PlayArgs>(msg).arg1);
      break;
    case MSG_STOP_MEDIA:
      HandleStopMedia();
      break;
    case MSG_FEATURE_EVENT: {
      const FeatureEventArgs& args = ArgsOf<FeatureEventArgs>(msg);
      HandleFeatureEvent(args.arg1, args.arg2);
      break;
    }
    case MSG_PEER_AUTH_REQUEST:
      HandlePeerAuthRequest(msg);
      break;
    default:
      HandleNotYet(*msg);
      break;
  }
}

void QVPlayer::HandleNotYet(const talk_base::Message& msg) {
  LOG_TAG(LS_WARNING, "OnMessage") << "message " << msg.message_id << " is not handled";
}

void QVPlayer::HandleLoginDomain(const std::string& name, const std::string& user,
                                 const std::string& password, const std::string& notification) {
  if (QVLiveDomain* domain = FindOrCreateDomain(name, notification, "execLoginDomain")) {
    domain->Login(user, password);
  }
}

void QVPlayer::HandleLogoutDomain(const std::string& name) {
  QVLiveDomain* target = nullptr;
  {
    std::lock_guard<std::mutex> lock(domains_mutex_);
    for (const auto& entry : logged_in_domains_) {
      if (entry.second->name == name) {
        target = entry.first;
        break;
      }
    }
  }
  if (target) target->Logout();
}

void QVPlayer::HandleStartHostService() {
  broker_->Start();
  host_service_.store(true);
}

void QVPlayer::HandleStopHostService() {
  // The flag stays set: only a successful client play clears it.
  if (host_service_.load()) StopBrokerRefusingRequests();
}

void QVPlayer::HandleStop() {
  if (host_service_.load()) {
    StopBrokerRefusingRequests();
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

int QVPlayer::PlayMedia(BelongingsRecord* peer) {
  if (!peer) return kPlayFeatureNotAvailable;
  int refusal = kPlayFeatureNotAvailable;
  if (!ClaimRoad(kPlayMediaSteps.tag, &refusal)) return refusal;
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

bool QVPlayer::ClaimRoad(const char* tag, int* refusal) {
  std::lock_guard<std::mutex> session(session_mutex_);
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
  return true;
}

void QVPlayer::ReleaseRoad() {
  std::lock_guard<std::mutex> session(session_mutex_);
  road_active_ = false;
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
  int result = broker_->Authenticate();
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
  *hub = broker_->SetupChannels(StreamMaskFor(flags));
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
    result = broker_->Authenticate();
    if (result == kPlayOk) {
      std::this_thread::sleep_for(std::chrono::microseconds(3000));
      flags = feature->GetRequirementFlags();
      broker_hub = broker_->SetupChannels(StreamMaskFor(flags));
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

// ---- Domains ----

void QVPlayer::OnDomainStatus(QVLiveDomain* domain, int status) {
  if (!execution_thread_ || execution_thread_->IsCurrent()) {
    HandleDomainStatus(domain, status);
    return;
  }
  execution_thread_->Post(this, MSG_DOMAIN_STATUS,
                          new talk_base::ScopedMessageData<StatusArgs>(new StatusArgs{domain, status}));
}

void QVPlayer::HandleDomainStatus(QVLiveDomain* domain, int status) {
  std::string notification;
  if (!BookDomainStatus(domain, status, &notification)) return;
  if (status == QVDomainStatus_LoggedIn) {
    broker_->AddDomain(domain);
    belongings_manager_->AddDomain(domain);
  } else if (status == QVDomainStatus_LoggingOut) {
    RemoveBrokerDomainRefusingRequests(domain);
    belongings_manager_->RemoveDomain(domain);
  }
  if (notification.empty()) return;
  QVObjMap data;
  data["STATE"] = QVObj(static_cast<int32_t>(status));
  data["DOMAINHANDLE"] = QVObj(static_cast<void*>(domain));
  NotificationManager::Instance()->PostNotification(notification, data);
}

bool QVPlayer::BookDomainStatus(QVLiveDomain* domain, int status, std::string* notification) {
  std::lock_guard<std::mutex> lock(domains_mutex_);
  auto known = known_domains_.find(domain);
  auto logged_in = logged_in_domains_.find(domain);
  switch (status) {
    case QVDomainStatus_LoggedIn:
      if (known == known_domains_.end()) return false;
      logged_in_domains_[domain] = known->second.get();
      *notification = known->second->notification;
      return true;
    case QVDomainStatus_LoggedOut:
      if (logged_in != logged_in_domains_.end()) {
        *notification = logged_in->second->notification;
        logged_in_domains_.erase(logged_in);
        return true;
      }
      if (known == known_domains_.end()) return false;
      *notification = known->second->notification;
      return true;
    case QVDomainStatus_LoggingOut:
      // It stays logged in, so that a later logout still reaches it.
      if (logged_in == logged_in_domains_.end()) return false;
      *notification = logged_in->second->notification;
      return true;
    default:
      if (known != known_domains_.end()) {
        *notification = known->second->notification;
      } else if (logged_in != logged_in_domains_.end()) {
        *notification = logged_in->second->notification;
      }
      return true;
  }
}

QVLiveDomain* QVPlayer::FindOrCreateDomain(const std::string& name,
                                           const std::string& notification, const char* tag) {
  std::lock_guard<std::mutex> creating(domain_creation_mutex_);
  if (QVLiveDomain* domain = FindDomainByName(name)) return domain;

  auto* domain = static_cast<QVLiveDomain*>(FacilityRegistry::Instance()->Create(name));
  if (!domain) {
    LOG_TAG(LS_ERROR, tag) << "Login domain error - no domain found";
    return nullptr;
  }
  if (!domain->Init()) {
    LOG_TAG(LS_ERROR, tag) << "Login domain error - init domain error";
    delete domain;
    return nullptr;
  }
  domain->SignalStatus.connect(this, &QVPlayer::OnDomainStatus);
  std::lock_guard<std::mutex> lock(domains_mutex_);
  known_domains_[domain].reset(new LiveDomainInfo{domain, name, notification});
  return domain;
}

QVLiveDomain* QVPlayer::FindDomainByName(const std::string& name) {
  std::lock_guard<std::mutex> lock(domains_mutex_);
  for (const auto& entry : known_domains_) {
    if (entry.second->name == name) return entry.first;
  }
  for (const auto& entry : logged_in_domains_) {
    if (entry.second->name == name) return entry.first;
  }
  return nullptr;
}

void QVPlayer::DeleteDomains() {
  std::map<QVLiveDomain*, std::unique_ptr<LiveDomainInfo>> doomed;
  {
    std::lock_guard<std::mutex> lock(domains_mutex_);
    logged_in_domains_.clear();
    doomed.swap(known_domains_);
  }
  for (auto& entry : doomed) {
    if (broker_) broker_->RemoveDomain(entry.first);
    if (belongings_manager_) belongings_manager_->RemoveDomain(entry.first);
    delete entry.first;
  }
}

// ---- Options, credentials and commands ----

void QVPlayer::OnConfigChanged(const std::string& name, const QVObj& value) {
  if (value.GetType() != QVObj::TYPE_BOOL) return;
  if (name == QVPlayerConfiguration::kDesktopEnable) {
    bulletin_board_.SetFeatureBits(QVPlayerBulletinBoard::kDesktopFeatures, value.GetBool());
  } else if (name == QVPlayerConfiguration::kCamEnable) {
    bulletin_board_.SetFeatureBits(QVPlayerBulletinBoard::kFeatureCamera, value.GetBool());
  }
}

bool QVPlayer::CheckCredentials(const std::string& user, const std::string& password) {
  QVPlayerConfiguration& config = QVPlayerConfiguration::Instance();
  const std::string account = config.GetText(QVPlayerConfiguration::kDesktopUserName);
  const std::string secret = config.GetText(QVPlayerConfiguration::kDesktopPassword);
  if (account.empty() || secret.empty()) return false;
  if (user != account) return false;
  return password == secret || password == talk_base::MessageDigest::Md5Hex(secret);
}

void QVPlayer::OnCommand(const std::string& name, QVObjMap& arguments, QVObjMap* results) {
  LOG(LS_INFO) << "System command handling, Command Name:" << name;
  // Only the statistics switch acts. Launch_Iperf is registered but starts
  // nothing: a received command never starts a program.
  if (name != kCalStatisticsCommand) return;
  auto argument = arguments.find("Cal_Statistics");
  if (argument == arguments.end() || argument->second.GetType() != QVObj::TYPE_BOOL) return;
  const bool on = argument->second.GetBool();
  LOG(LS_INFO) << "Command, Cal_Statistics; Value:" << (on ? "Yes" : "No");
  QVObjMap data;
  data["VALUE"] = QVObj(on);
  NotificationManager::Instance()->PostNotification(kCalStatisticsNotification, data);
}

// ---- Host side ----

void QVPlayer::OnCheckCredentials(AuthRequest* request, bool* ok) {
  if (!request || !ok) return;
  *ok = CheckCredentials(Broker_MSG_Auth::TextOf(request->UserName),
                         Broker_MSG_Auth::TextOf(request->Password));
}

void QVPlayer::OnPeerRequestCheck(AuthRequest* request, AuthResponse* response, bool* ok) {
  if (!request || !response || !ok) return;
  response->Unnamed1 = 1;
  response->Unnamed2 = 0;
  *ok = false;
  QVPlayerFeature* feature = CreateRegisteredHostFeature(request->RequestFeature);
  if (!feature) return;
  response->Accept = Broker_MSG_Auth::PayloadType::kAccepted;
  response->DeviceID = static_cast<uint16_t>(bulletin_board_.m_DeviceID);
  if (!AgreeHostFeature(feature, request, response)) {
    UnregisterFeature(feature);
    delete feature;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(host_features_mutex_);
    checked_features_[FindHostFeatureKind(request->RequestFeature)->type] = feature;
  }
  *ok = true;
}

QVPlayerFeature* QVPlayer::CreateRegisteredHostFeature(uint32_t request_feature) {
  const HostFeatureKind* kind = FindHostFeatureKind(request_feature);
  if (!kind) return nullptr;
  FacilityRegistry* registry = FacilityRegistry::Instance();
  // Nothing is made for a busy kind: making a desktop feature may switch
  // display modes. The registration below settles a race for the kind.
  if (registry->GetObject(kind->type)) return nullptr;
  void* created = kind->factory_name ? registry->Create(kind->factory_name) : registry->Create(kind->type);
  auto* feature = static_cast<QVPlayerFeature*>(created);
  if (!feature) {
    LOG_TAG(LS_ERROR, "OnPeerRequestCheck") << "Feature not support";
    return nullptr;
  }
  if (!registry->RegisterObjectIfTypeFree(kind->type, feature->GetFacilityName(), feature)) {
    delete feature;
    return nullptr;
  }
  return feature;
}

bool QVPlayer::AgreeHostFeature(QVPlayerFeature* feature, AuthRequest* request,
                                AuthResponse* response) {
  int width = request->VideoWidth;
  int height = request->VideoHeight;
  const bool has_size = feature->QueryVideoSize(request->UsingServerVideoDim != 0, &width, &height);
  if (!IsServablePictureSize(width, height)) {
    LOG_TAG(LS_WARNING, "OnPeerRequestCheck") << "picture size " << width << " x " << height
                                              << " is refused";
    return false;
  }
  response->VideoSize =
      has_size ? (static_cast<uint32_t>(width) << 16) | static_cast<uint32_t>(height) : 0;
  request->VideoWidth = static_cast<uint16_t>(width);
  request->VideoHeight = static_cast<uint16_t>(height);

  if (request->Default) {
    request->Options = feature->GetDefaultOptions();
    response->Options = request->Options;
  } else {
    response->Options = feature->GetSupportedOptions() & request->Options;
    // The feature is served with the options agreed, never with more.
    request->Options = response->Options;
  }

  unsigned agreed = 0;
  if (!feature->SetRequirement(request->Requirements, &agreed)) return false;
  response->Requirements = agreed;
  return true;
}

bool QVPlayer::IsServablePictureSize(int width, int height) {
  // Width 0 asks for no particular size.
  if (width == 0) return true;
  return width > 0 && height > 0 && width <= kMaxPeerPictureSide && height <= kMaxPeerPictureSide;
}

void QVPlayer::OnPeerAuthenticated(QVLiveDomain* /*domain*/, QVStream* accepted) {
  // Pinned on the execution thread just before its host streams open, so a
  // peer that authenticates meanwhile cannot take another session's place.
  t_authenticated_stream = accepted;
}

void QVPlayer::OnPeerAuthRequest(QVLiveDomain* domain, AuthRequest* request,
                                 AuthResponse* /*response*/, bool* ok) {
  if (!request || !ok) return;
  auto completion = std::make_shared<AnswerCompletion>();
  // The stream stays open while this thread waits below.
  PeerServeArgs args{domain, t_authenticated_stream, request->RequestFeature, request->Options,
                     request->VideoWidth, request->VideoHeight};
  t_authenticated_stream = nullptr;
  bool posted = false;
  {
    std::lock_guard<std::mutex> lock(host_requests_mutex_);
    if (refusing_host_requests_ == 0) {
      waiting_host_requests_.insert(completion.get());
      execution_thread_->Post(this, MSG_PEER_AUTH_REQUEST,
                              new AnswerMessageData<PeerServeArgs>(completion, args));
      posted = true;
    }
  }
  if (!posted) {
    // The host service is stopping: refused at once, and this thread lets
    // the checked feature go, as no message will.
    DropCheckedFeature(request->RequestFeature);
    *ok = false;
    LOG_TAG(LS_INFO, "OnPeerAuthRequest") << "the peer's request is refused";
    return;
  }
  // Completed by the execution thread, by a stop (refused), or by the
  // payload when it is dropped unhandled: this wait always ends.
  *ok = completion->Wait();
  {
    std::lock_guard<std::mutex> lock(host_requests_mutex_);
    waiting_host_requests_.erase(completion.get());
  }
  if (!*ok) LOG_TAG(LS_INFO, "OnPeerAuthRequest") << "the peer's request is refused";
}

void QVPlayer::BeginRefusingHostRequests() {
  std::lock_guard<std::mutex> lock(host_requests_mutex_);
  ++refusing_host_requests_;
  for (AnswerCompletion* waiting : waiting_host_requests_) waiting->Complete(false);
}

void QVPlayer::EndRefusingHostRequests() {
  std::lock_guard<std::mutex> lock(host_requests_mutex_);
  --refusing_host_requests_;
}

void QVPlayer::StopBrokerRefusingRequests() {
  BeginRefusingHostRequests();
  broker_->Stop();
  EndRefusingHostRequests();
}

void QVPlayer::RemoveBrokerDomainRefusingRequests(QVLiveDomain* domain) {
  BeginRefusingHostRequests();
  broker_->RemoveDomain(domain);
  EndRefusingHostRequests();
}

QVPlayerFeature* QVPlayer::TakeCheckedFeature(uint32_t request_feature) {
  const HostFeatureKind* kind = FindHostFeatureKind(request_feature);
  if (!kind) return nullptr;
  QVPlayerFeature* feature = nullptr;
  {
    std::lock_guard<std::mutex> lock(host_features_mutex_);
    auto checked = checked_features_.find(kind->type);
    if (checked == checked_features_.end()) return nullptr;
    feature = checked->second;
    checked_features_.erase(checked);
  }
  // Only a feature still registered for its kind is alive and unserved.
  if (FacilityRegistry::Instance()->GetObject(kind->type) != static_cast<void*>(feature)) {
    return nullptr;
  }
  return feature;
}

void QVPlayer::DropCheckedFeature(uint32_t request_feature) {
  QVPlayerFeature* feature = TakeCheckedFeature(request_feature);
  if (!feature) return;
  UnregisterFeature(feature);
  // Never initialised, so nothing of it is queued anywhere.
  delete feature;
}

void QVPlayer::DropAllCheckedFeatures() {
  for (const HostFeatureKind& kind : kHostFeatureKinds) DropCheckedFeature(kind.code);
}

size_t QVPlayer::CountCheckedHostFeatures() {
  std::lock_guard<std::mutex> lock(host_features_mutex_);
  return checked_features_.size();
}

void QVPlayer::HandlePeerAuthRequest(talk_base::Message* msg) {
  auto* data = static_cast<AnswerMessageData<PeerServeArgs>*>(msg->pdata);
  const PeerServeArgs args = data->args();
  // A stop refused the request while it waited here: nobody is served, and
  // the kind is free again.
  if (data->completion().IsCompleted()) {
    DropCheckedFeature(args.request_feature);
    return;
  }
  QVPlayerFeature* feature = TakeCheckedFeature(args.request_feature);
  if (!feature) {
    data->completion().Complete(false);
    return;
  }
  feature->SetOptions(args.options);
  feature->SetVideoSize(args.video_width, args.video_height);
  if (!feature->Init(execution_thread_, true, &bulletin_board_)) {
    data->completion().Complete(false);
    UnregisterFeature(feature);
    DeleteFeature(feature);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(host_features_mutex_);
    host_features_.insert(feature);
  }
  if (!args.accepted || !QVHostPeerPinning::PinPeer(args.domain, args.accepted)) {
    LOG_TAG(LS_WARNING, "OnMessage") << "the peer's address cannot be pinned";
  }
  // The reception thread answers the peer now, while the streams open here.
  data->completion().Complete(true);
  if (ServeHostFeature(args.domain, feature)) return;
  LOG_TAG(LS_INFO, "OnMessage") << "Player notify UI feature exiting";
  PostCheckPoint(3);
  EndHostSession(feature);
}

bool QVPlayer::ServeHostFeature(QVLiveDomain* domain, QVPlayerFeature* feature) {
  broker_->SignalQueryStreamFlags.connect(feature, &QVPlayerFeature::QueryStreamFlags);
  broker_->SignalStreamsOpened.connect(feature, &QVPlayerFeature::OnStreamsOpened);
  const unsigned flags = feature->GetRequirementFlags();
  QVStreamHub* hub = broker_->OpenHostChannels(domain, StreamMaskFor(flags));
  if (hub) {
    feature->SetStreamHub(hub);
    AttachServices(feature, hub, flags);
    feature->SignalStateChanged.connect(this, &QVPlayer::OnFeatureEvent);
    feature->StartStreaming();
  }
  broker_->SignalQueryStreamFlags.disconnect(feature);
  broker_->SignalStreamsOpened.disconnect(feature);
  return hub != nullptr;
}

void QVPlayer::EndHostSession(QVPlayerFeature* feature) {
  {
    std::lock_guard<std::mutex> lock(host_features_mutex_);
    host_features_.erase(feature);
  }
  // Streams first, so that no stop below waits on the peer.
  QVStreamHub* hub = feature->GetStreamHub();
  if (hub) hub->CloseAll();
  feature->Stop();
  DetachServices(hub);
  if (hub) broker_->ReleaseStreamHub(hub);
  UnregisterFeature(feature);
  DeleteFeature(feature);
}

bool QVPlayer::IsHostFeature(QVPlayerFeature* feature) {
  std::lock_guard<std::mutex> lock(host_features_mutex_);
  return host_features_.count(feature) != 0;
}

size_t QVPlayer::CountHostFeatures() {
  std::lock_guard<std::mutex> lock(host_features_mutex_);
  return host_features_.size();
}

void QVPlayer::UnregisterFeature(QVPlayerFeature* feature) {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  const std::string name = feature->GetFacilityName();
  // Only the feature's own registration goes.
  if (registry->GetObject(name) == static_cast<void*>(feature)) {
    registry->UnregisterObject(static_cast<FacilityType>(feature->GetFacilityType()), name);
  }
}

void QVPlayer::OnPeerAuthorizedCommand(Broker_MSG_Auth::HeaderType& header, const uint8_t* payload,
                                       size_t length, std::vector<uint8_t>* reply) {
  const char* const tag = "OnPeerAuthorizedCommand";
  CommandMsgTranslator* translator = command_manager_ ? command_manager_->GetTranslator() : nullptr;
  if (!translator || !reply) return;
  std::string name;
  std::string user;
  std::string password;
  QVObjMap arguments;
  QVObjMap results;
  bool want_return = false;
  if (!translator->ParseAuthorized(CommandMsgTranslator::kCommand, payload, length, &name,
                                   &arguments, &want_return, &user, &password)) {
    LOG_TAG(LS_ERROR, tag) << "Parse Command Msg error!";
    results = ErrorResult(CommandManager::kErrorUndecodable);
  } else if (!CheckCredentials(user, password)) {
    LOG_TAG(LS_ERROR, tag) << "Authorized Command Msg error - Authentication failed !";
    results = ErrorResult(CommandManager::kErrorAuthentication);
  } else if (!command_manager_->Dispatch(name, arguments, results)) {
    results = ErrorResult(CommandManager::kErrorNoHandler);
  }
  reply->clear();
  // The peer hears an answer whatever its return flag says.
  if (translator->SerializeAuthorized(CommandMsgTranslator::kReturn, name, results, want_return,
                                      reply, user, password) < 0) {
    LOG_TAG(LS_ERROR, tag) << "the return cannot be encoded";
    reply->clear();
    return;
  }
  LOG_TAG(LS_INFO, tag) << "Return Command to caller";
  header.type = Broker_MSG_Auth::HeaderType::kTypeCommandReturn;
  header.length = static_cast<uint16_t>(reply->size());
}
