/*
 * Work from the bridge and from domain threads is carried to one execution thread as messages,
 * which OnMessage unpacks and hands to the matching Handle method. A domain's status goes through
 * OnDomainStatus to BookDomainStatus, which updates the domain maps under domains_mutex_;
 * HandleDomainStatus then informs the broker and the belongings manager and posts the domain's
 * notification. Init must come before any operation that posts, as it creates the managers and
 * stores the thread. The destructor undoes this in a fixed order, since domains, broker and
 * managers refer to one another.
 */
#include "QVPlayer/QVPlayer.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "QVPlayer/BelongingsManager.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/DataManager.h"
#include "QVPlayer/MessageArg.h"
#include "QVPlayer/QVBroker.h"
#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVPlaybackController.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "QVPlayer/QVPlayerFeature.h"
#include "QVPlayer/QVVariant.h"
#include "base/FileStream.h"
#include "base/LogMessage.h"
#include "base/MessageData.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"

// The player's core: start-up and destruction, the bridge operations, the
// execution thread's messages, the domain bookkeeping and the host-service
// switch, options and the player's own commands. The play and stop roads
// are in QVPlayerPlay.cpp, serving peers (the host side) in QVPlayerHost.cpp.

namespace {

// Payloads of the posted messages. The numbered members follow the order of the braces where the
// payload is made: for a login arg1 is the domain's name, then user, password and notification.
typedef MessageArg4<std::string, std::string, std::string, std::string> LoginArgs;
typedef MessageArg1<std::string> LogoutArgs;
typedef MessageArg2<QVLiveDomain*, int> StatusArgs;
typedef MessageArg1<BelongingsRecord> PlayArgs;

// The board of the one live player, published by its constructor.
std::atomic<QVPlayerBulletinBoard*> g_published_board{nullptr};

// The cast is unchecked: Args must be the type that was wrapped when this message id was posted,
// and the payload must not be null. The reference is good only until OnMessage returns and frees
// the payload.
template <class Args>
Args& ArgsOf(talk_base::Message* msg) {
  return *static_cast<talk_base::ScopedMessageData<Args>*>(msg->pdata)->data();
}

// Creates every missing folder on the way to `path`'s folder.
void MakeParentFolders(const std::string& path) {
  // The search starts at 1 to skip the root's slash. "/data/log/qv.txt" makes "/data", then
  // "/data/log"; the last part has no slash after it and is left to be the file.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    // A folder that already exists does not stop the walk. Any other error does, as the deeper
    // folders could not be made either; the caller notices only when it opens the file.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

QVPlayer::QVPlayer() : host_setup_cancel_(std::make_shared<QVConnectCancel>()) {
  QVPlayerBulletinBoard* none = nullptr;
  // Succeeds only while no board is published, so a second player made meanwhile leaves the first
  // one's board in place.
  g_published_board.compare_exchange_strong(none, &bulletin_board_);
}

QVPlayer::~QVPlayer() {
  // A reception thread waiting in OnPeerAuthRequest is released first and no
  // new request waits from now on: the disconnection below waits for the
  // emissions in progress, and the broker's stop joins the receptions.
  BeginShutdown();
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
  // Ends the sessions from a copy with the mutex released, so that ending one may take the lock or
  // change the set without upsetting this loop.
  for (QVPlayerFeature* feature : serving) EndHostSession(feature);
  // An authorised command may still be connecting through a domain: the
  // command manager joins its executors before the domains go.
  delete command_manager_;
  command_manager_ = nullptr;
  // Comes before the broker and the belongings manager are deleted, because each domain is first
  // withdrawn from both.
  DeleteDomains();
  delete broker_;
  delete belongings_manager_;
  delete current_feature_;
  delete playback_controller_;
  delete data_manager_;
  QVPlayerBulletinBoard* mine = &bulletin_board_;
  // Withdraws the board only if it is this player's own; a player that never got to publish must
  // not clear another's.
  g_published_board.compare_exchange_strong(mine, nullptr);
}

QVPlayerBulletinBoard* QVPlayer::GetBulletinBoard() { return g_published_board.load(); }

// To be called once: a second call would replace the broker and the managers without freeing the
// first ones.
bool QVPlayer::Init(talk_base::Thread* execution_thread) {
  SetUpLogging();
  LOG_TAG(LS_INFO, "Init") << "QVPlayer init";

  broker_ = new QVBroker;
  broker_->Init();
  // The slots are connected before HandleStartHostService can start the broker, so the first
  // request already finds them.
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
  // Connected before the flags are read, so that a change made after the read still arrives
  // through OnConfigChanged.
  config.SignalOptionChanged.connect(this, &QVPlayer::OnConfigChanged);
  bulletin_board_.SetFeatures(
      QVPlayerBulletinBoard::FeaturesFor(config.GetFlag(QVPlayerConfiguration::kDesktopEnable, true),
                                         config.GetFlag(QVPlayerConfiguration::kCamEnable, true)));

  execution_thread_ = execution_thread;
  // Posted last, when the broker, the managers and the execution thread are all in place for
  // whoever reacts to it.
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

// Opening with "wb" empties an earlier log of the same name. Buffering is turned off so that the
// last lines are not lost if the process dies. On success the stream stays with the logger and is
// not freed here.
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
  // The strings are copied into the payload, so the caller's own may go as soon as this returns.
  execution_thread_->Post(this, MSG_LOGIN_DOMAIN,
                          new talk_base::ScopedMessageData<LoginArgs>(
                              new LoginArgs{name, user, password, notification}));
}

void QVPlayer::LogoutDomain(const std::string& name) {
  execution_thread_->Post(this, MSG_LOGOUT_DOMAIN,
                          new talk_base::ScopedMessageData<LogoutArgs>(new LogoutArgs{name}));
}

QVLiveDomain* QVPlayer::GetDomain(const std::string& name, const std::string& notification) {
  // Runs on the caller's thread, so it can meet a login that is creating the same domain on the
  // execution thread; domain_creation_mutex_ makes the later one find the earlier one's domain.
  return FindOrCreateDomain(name, notification, "GetDomain");
}

bool QVPlayer::Start() {
  // The exchange lets only the call that turns the flag on post a message. StartService shares the
  // flag, so after a Start it posts nothing until a stop has cleared it.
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
    // Done here and not in the queued message: a set-up still waiting on the execution thread
    // would keep that message from being reached.
    CancelHostSetups();
    execution_thread_->Post(this, MSG_STOP);
  } else {
    HandleStop();
  }
}

void QVPlayer::StopService() {
  if (!service_requested_.exchange(false)) return;
  CancelHostSetups();
  // Unlike Stop, which runs HandleStop directly when the host service is off, this goes through
  // the queue either way.
  execution_thread_->Post(this, MSG_STOP_SERVICE);
}

bool QVPlayer::Command(int32_t code, QVVariant* value) {
  QVObjMap data;
  data["CMD"] = QVObj(code);
  // Code 3 with the integer 5 posts {"CMD": 3, "VALUE": 5}. A null value leaves "VALUE" out, while
  // a variant of another type posts a default QVObj, so listeners can tell the two apart. A
  // pointer is passed as it is, and what it points to stays the caller's concern.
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
  // The pointer is looked up and not followed, so an unknown one just gives false. A domain that
  // is logging out still counts until it reports LoggedOut.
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
      // The record lies inside the payload, so the pointer must not be kept beyond this call.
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
      // Gets the whole message to unpack by itself; the payload still belongs to this method.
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
  // A domain that cannot be made posts no notification; the error in the log is the only sign.
  if (QVLiveDomain* domain = FindOrCreateDomain(name, notification, "execLoginDomain")) {
    domain->Login(user, password);
  }
}

void QVPlayer::HandleLogoutDomain(const std::string& name) {
  QVLiveDomain* logged_in = nullptr;
  QVLiveDomain* known = nullptr;
  {
    // The lock covers only the search. Logout may report a status on this very thread, and
    // BookDomainStatus would then lock domains_mutex_ a second time and hang.
    std::lock_guard<std::mutex> lock(domains_mutex_);
    for (const auto& entry : logged_in_domains_) {
      if (entry.second->name == name) {
        logged_in = entry.first;
        break;
      }
    }
    for (const auto& entry : known_domains_) {
      if (entry.second->name == name) {
        known = entry.first;
        break;
      }
    }
  }
  if (logged_in) {
    logged_in->Logout();
  } else if (known && known->GetStatus() == QVDomainStatus_LoggingIn) {
    // A login still under way is ended too: the user no longer wants it,
    // and it would otherwise run on until its own time-out.
    known->Logout();
  }
}

void QVPlayer::HandleStartHostService() {
  // A start queued before the end began would undo its refusals.
  if (ending_.load()) return;
  // A cancelled QVConnectCancel stays cancelled, so set-ups that follow an earlier stop need a new
  // one before requests are let in.
  RenewHostSetupCancel();
  OpenHostRequests(nullptr);
  broker_->Start();
  host_service_.store(true);
}

void QVPlayer::HandleStopHostService() {
  // The flag stays set: only a successful client play clears it.
  if (host_service_.load()) StopHostReceptions();
}


// ---- Domains ----

void QVPlayer::OnDomainStatus(QVLiveDomain* domain, int status) {
  // On the execution thread, or when there is none yet, the status is handled at once. From
  // another thread it is posted, which keeps the reports of a domain's thread in their order.
  if (!execution_thread_ || execution_thread_->IsCurrent()) {
    HandleDomainStatus(domain, status);
    return;
  }
  execution_thread_->Post(this, MSG_DOMAIN_STATUS,
                          new talk_base::ScopedMessageData<StatusArgs>(new StatusArgs{domain, status}));
}

void QVPlayer::HandleDomainStatus(QVLiveDomain* domain, int status) {
  std::string notification;
  // Books first, and has released the lock by the time the broker and the manager are called.
  // False means that the status does not fit the maps, such as a login of an unknown domain; it is
  // then dropped without a notification.
  if (!BookDomainStatus(domain, status, &notification)) return;
  if (status == QVDomainStatus_LoggedIn) {
    OpenHostRequests(domain);
    broker_->AddDomain(domain);
    belongings_manager_->AddDomain(domain);
  } else if (status == QVDomainStatus_LoggingOut) {
    // The domain is withdrawn at LoggingOut; a LoggedOut report only changes the map and is passed
    // on.
    RemoveHostDomain(domain);
    belongings_manager_->RemoveDomain(domain);
  }
  // Empty when the domain was created without a notification name, or when an unknown domain
  // reported some other status.
  if (notification.empty()) return;
  QVObjMap data;
  data["STATE"] = QVObj(static_cast<int32_t>(status));
  data["DOMAINHANDLE"] = QVObj(static_cast<void*>(domain));
  NotificationManager::Instance()->PostNotification(notification, data);
}

// Decides whether a status counts and under which name it is posted. In a full round LoggingIn
// changes nothing, LoggedIn enters the domain in the logged-in map, LoggingOut leaves it there and
// LoggedOut removes it; each yields the name given at creation.
bool QVPlayer::BookDomainStatus(QVLiveDomain* domain, int status, std::string* notification) {
  std::lock_guard<std::mutex> lock(domains_mutex_);
  auto known = known_domains_.find(domain);
  auto logged_in = logged_in_domains_.find(domain);
  switch (status) {
    case QVDomainStatus_LoggedIn:
      if (known == known_domains_.end()) return false;
      // Borrows the info that known_domains_ owns, so the known entry must outlast this one.
      logged_in_domains_[domain] = known->second.get();
      *notification = known->second->notification;
      return true;
    case QVDomainStatus_LoggedOut:
      if (logged_in != logged_in_domains_.end()) {
        *notification = logged_in->second->notification;
        logged_in_domains_.erase(logged_in);
        return true;
      }
      // Known but not logged in: a login that failed or was broken off still has its end posted.
      if (known == known_domains_.end()) return false;
      *notification = known->second->notification;
      return true;
    case QVDomainStatus_LoggingOut:
      // It stays logged in, so that a later logout still reaches it.
      if (logged_in == logged_in_domains_.end()) return false;
      *notification = logged_in->second->notification;
      return true;
    default:
      // Other statuses are accepted even from an unknown domain; the name then stays empty and
      // nothing is posted.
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
  // Held from the search to the registration, so two threads cannot both create the same domain.
  // domains_mutex_ is taken only briefly inside it, which leaves other look-ups free during Create
  // and Init; taking the two in the opposite order elsewhere could deadlock.
  std::lock_guard<std::mutex> creating(domain_creation_mutex_);
  // An existing domain keeps its first notification name; the one passed now is ignored.
  if (QVLiveDomain* domain = FindDomainByName(name)) return domain;

  // The cast is unchecked, so the name must be that of a live domain facility.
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
  // Connected only after Init has succeeded, so a domain that fails and is deleted has reported
  // nothing to the player.
  domain->SignalStatus.connect(this, &QVPlayer::OnDomainStatus);
  std::lock_guard<std::mutex> lock(domains_mutex_);
  known_domains_[domain].reset(new LiveDomainInfo{domain, name, notification});
  return domain;
}

QVLiveDomain* QVPlayer::FindDomainByName(const std::string& name) {
  // Locks for itself, so a caller must not already hold domains_mutex_.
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
    // Its values point into the infos that pass to `doomed` and are freed when this method
    // returns, so they must not remain.
    logged_in_domains_.clear();
    doomed.swap(known_domains_);
  }
  for (auto& entry : doomed) {
    // Each domain is withdrawn from both before it is deleted, and without the lock. The null
    // checks serve a player destroyed before Init.
    if (broker_) broker_->RemoveDomain(entry.first);
    if (belongings_manager_) belongings_manager_->RemoveDomain(entry.first);
    delete entry.first;
  }
}

// ---- Options and commands ----

void QVPlayer::OnConfigChanged(const std::string& name, const QVObj& value) {
  // A value of another type leaves the features as they are. Init sets the starting features from
  // the same two options; this follows their later changes.
  if (value.GetType() != QVObj::TYPE_BOOL) return;
  if (name == QVPlayerConfiguration::kDesktopEnable) {
    bulletin_board_.SetFeatureBits(QVPlayerBulletinBoard::kDesktopFeatures, value.GetBool());
  } else if (name == QVPlayerConfiguration::kCamEnable) {
    bulletin_board_.SetFeatureBits(QVPlayerBulletinBoard::kFeatureCamera, value.GetBool());
  }
}


void QVPlayer::OnCommand(const std::string& name, QVObjMap& arguments, QVObjMap* results) {
  LOG(LS_INFO) << "System command handling, Command Name:" << name;
  // Only the statistics switch acts. Launch_Iperf is registered but starts
  // nothing: a received command never starts a program.
  if (name != kCalStatisticsCommand) return;
  auto argument = arguments.find("Cal_Statistics");
  // Presence and type are checked before GetBool, since a sender may leave the argument out or
  // give it another type. {"Cal_Statistics": true} is posted on as {"VALUE": true}; 1 instead of
  // true is ignored. Nothing is written to `results`.
  if (argument == arguments.end() || argument->second.GetType() != QVObj::TYPE_BOOL) return;
  const bool on = argument->second.GetBool();
  LOG(LS_INFO) << "Command, Cal_Statistics; Value:" << (on ? "Yes" : "No");
  QVObjMap data;
  data["VALUE"] = QVObj(on);
  NotificationManager::Instance()->PostNotification(kCalStatisticsNotification, data);
}
