#ifndef QVPLAYER_QVPLAYER_H_
#define QVPLAYER_QVPLAYER_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "QVPlayer/Broker_MSG_Auth.h"
#include "QVPlayer/QVCommandHandler.h"
#include "QVPlayer/QVPlayerBulletinBoard.h"
#include "base/MessageHandler.h"
#include "base/sigslot.h"
#include "common/QVObj.h"

namespace talk_base {
class Thread;
}

template <class A1, class A2>
struct MessageArg2;

class AnswerCompletion;
class BelongingsManager;
class BelongingsRecord;
class CommandManager;
class DataManager;
class QVBroker;
class QVConnectCancel;
class QVLiveDomain;
class QVLiveDomainGroup;
class QVPlaybackController;
class QVPlayerFeature;
class QVStream;
class QVStreamHub;
struct QVVariant;

// The centre of the sender. It owns the broker, the peer-record manager, the
// command and data services and every live domain it creates, keeps the
// local identity, and runs its work on one message-queue thread, the
// execution thread: domain logins, logouts and status changes, the host
// service switch, stops, peer requests and feature events are handled there
// in order.
//
// Threads, from the top down, and who may wait for whom:
// - the main thread (the bridges, play roads) posts to the execution thread;
// - the execution thread handles the messages, starts and stops the host
//   service (the broker's receptions) and serves host features; it joins
//   the receptions' threads when it stops them;
// - a reception's reader thread (one per accepted connection) runs the
//   broker's host side and the slots below; it waits for the execution
//   thread only in OnPeerAuthRequest, on that request's own completion.
// Every stop of the host service (messages 5 and 8, destruction) first
// completes the waiting requests as refused and refuses new ones until the
// host service starts again, and only then stops the receptions, which join
// their threads; a domain that logs out or is lost does the same for its own
// requests until it logs in again. A reception may hand the broker requests
// after its Stop has returned (the internet domain stops its peer service
// later, on its signalling thread, and joins the service's reader threads
// there), so the refusal outlasts the stop: a thread below never holds the
// execution thread up, nor is a peer served by a host that has stopped.
class QVPlayer : public talk_base::MessageHandler,
                 public sigslot::has_slots<sigslot::single_threaded>,
                 public QVCommandHandler {
 public:
  // Messages of the execution thread.
  enum MessageId : uint32_t {
    MSG_LOGIN_DOMAIN = 1,       // MessageArg4: name, user, password, notification name
    MSG_LOGOUT_DOMAIN = 2,      // MessageArg1: name
    MSG_PLAY = 3,               // the older play road
    MSG_START = 4,              // host service on
    MSG_STOP = 5,               // stop of the current feature
    MSG_STOP_MEDIA = 6,         // stop of the client session
    MSG_START_SERVICE = 7,      // as MSG_START
    MSG_STOP_SERVICE = 8,       // host service's receptions off
    MSG_DOMAIN_STATUS = 10,     // MessageArg2: domain, status
    MSG_PEER_AUTH_REQUEST = 11, // AnswerMessageData: host-side session set-up
    MSG_FEATURE_EVENT = 12,     // feature, event
  };

  // Results of the play roads.
  enum PlayResult : int {
    kPlayOk = 0,
    kPlayFeatureNotAvailable = 1,  // no such feature here, or another play under way
    kPlayUnreachable = 2,          // no peer, a failed exchange, or no streams
    kPlayRefused = 3,              // the peer did not accept: mostly, it is busy
    kPlayCredentialsRefused = 4,   // the peer refused the credentials (the login code)
    kPlayFeatureFailed = 7,        // the feature failed to initialise or to play
  };

  // Notifications the player posts.
  static constexpr const char* kCheckPointsNotification = "Notification_CheckPoints";
  static constexpr const char* kCommandNotification = "Notification_Command";
  static constexpr const char* kCalStatisticsNotification = "QV_VS_Config_Cal_Statistics";
  // Commands the player handles.
  static constexpr const char* kCalStatisticsCommand = "QVS_Command_Cal_Statistics";
  static constexpr const char* kLaunchIperfCommand = "QVS_Command_Launch_Iperf";

  QVPlayer();
  ~QVPlayer() override;

  void OnMessage(talk_base::Message* msg) override;
  void OnCommand(const std::string& name, QVObjMap& arguments, QVObjMap* results) override;

  // Start-up, once, before the execution thread runs. Always true.
  bool Init(talk_base::Thread* execution_thread);

  // The outcome of a login arrives as status notifications under
  // `notification`, with "STATE" and "DOMAINHANDLE".
  void LoginDomain(const std::string& name, const std::string& user, const std::string& password,
                   const std::string& notification);
  // Logs out the logged-in domain of that name, or ends its login while it
  // is still logging in.
  void LogoutDomain(const std::string& name);
  // The known or logged-in domain of that name, else a new one (not logged
  // in); null when it cannot be made. On the caller's thread.
  QVLiveDomain* GetDomain(const std::string& name, const std::string& notification);

  // The host-service switch; each posts at most once per request. A stop
  // that posts first cuts short, on the caller's thread, the wait of a host
  // session being set up for its peer's streams (that session fails as if
  // the peer had not come), so the execution thread comes to the stop at
  // once; host sessions set up after the next start wait as ever.
  bool Start();
  bool StartService();
  void Stop();
  void StopService();

  BelongingsManager* GetBelongingsManager() { return belongings_manager_; }
  CommandManager* GetCommandManager() { return command_manager_; }
  // Posts "Notification_Command" with "CMD" and, when given, "VALUE".
  bool Command(int32_t code, QVVariant* value);
  bool IsPlaying() const { return playing_.load(); }
  bool IsHostServiceRunning() const { return host_service_.load(); }
  // Whether the domain's last status handled here was "logged in" (it stays
  // so through "logging out" until "logged out").
  bool IsDomainLoggedIn(QVLiveDomain* domain);

  // ---- Client sessions (on the caller's thread) ----

  // Plays the feature the record asks for to the peer: creates it,
  // authenticates, opens the session's streams, initialises the feature
  // with the execution thread as its owner and plays it. A PlayResult.
  // While a feature plays, this, Play and BroadcastMedia do nothing and
  // give 0.
  int PlayMedia(BelongingsRecord* peer);
  // As PlayMedia, and `cancel` (any thread, like CancelPlay) cuts the
  // road's waits for its peer short; cancelled before the road reaches its
  // peer, the road ends there with 2 without contacting it. So a caller
  // that queues plays can cut short those it has not begun yet as well.
  int PlayMedia(BelongingsRecord* peer, std::shared_ptr<QVConnectCancel> cancel);
  // The older road: its own feature choice, no info lines, the calling
  // thread keeps its current thread, and the feature's end is not heard.
  int Play(BelongingsRecord* peer);
  // As PlayMedia, to every member of the group.
  int BroadcastMedia(QVLiveDomainGroup* group);
  // As PlayMedia with a playback controller of that facility name taking
  // over the channel set-up; none is registered, so this gives 1.
  int PlayMediaWithPlayback(BelongingsRecord* peer, const std::string& controller_name);
  // While playing: the execution thread closes the session's streams and
  // stops the feature; IsPlaying turns false once it has.
  void StopMedia();
  // Any thread; for a stop or the exit while a play road is still under
  // way on another thread (the road's own thread cannot call it). Cuts
  // short the road's waits for its peer, which then fail as if the peer
  // had not answered: over the internet the waits for the call's control
  // channel and for its channels (up to 50 s each), so the road ends at
  // once with 2 (the peer cannot be reached), leaving no call behind. A
  // road's waits begun after the call are cut short too. Does nothing while
  // no road is under way; the next road waits as ever. It does not stop a
  // feature that already plays: that is StopMedia.
  void CancelPlay();
  // Any thread, once the bridge is about to stop the execution thread for
  // good: from here on nothing the player's threads wait for holds that
  // stop up. Cuts short a play road's waits for its peer (CancelPlay) and
  // the execution thread's wait of a host session's set-up for its peer's
  // streams, also one that the host-service switch does not reach (over the
  // internet the host side serves while the account is logged in, without
  // Start or StartService); refuses peers' host requests; and keeps it so
  // until the player goes: later play roads are refused with 2, later host
  // set-ups end at once, and a start of the host service still queued does
  // nothing. Only the destruction may follow, which does the same first.
  void BeginShutdown();
  void SuspendMedia();
  void ResumeMedia();

  // The broker's client-side slots, inside QVBroker::Authenticate.
  void OnFillAuthRequest(BelongingsRecord* peer, Broker_MSG_Auth::PayloadType::AuthRequestType* request);
  void OnAuthDone(BelongingsRecord* peer, Broker_MSG_Auth::PayloadType::AuthResponseType* response);
  // The slot of a playing feature's SignalStateChanged, on any thread.
  void OnFeatureEvent(void* feature, int event);

  // ---- Host side: the broker's slots, on a peer reception's thread ----

  // The largest picture side a peer may ask for; larger sizes are refused.
  static constexpr int kMaxPeerPictureSide = 8192;

  // Sets ok to the credential check of the request's user name and password.
  void OnCheckCredentials(Broker_MSG_Auth::PayloadType::AuthRequestType* request, bool* ok);
  // Creates and registers the requested feature when its kind is free, and
  // agrees the picture size, options and requirements in the response. ok
  // false refuses; nothing stays registered then.
  void OnPeerRequestCheck(Broker_MSG_Auth::PayloadType::AuthRequestType* request,
                          Broker_MSG_Auth::PayloadType::AuthResponseType* response, bool* ok);
  // Only the authenticated peer's address may connect the host streams:
  // remembers the stream for the serving that follows on this thread.
  void OnPeerAuthenticated(QVLiveDomain* domain, QVStream* accepted);
  // Has the execution thread initialise the checked feature and waits until
  // it has; ok false when it could not, or when the host service (or the
  // domain) has stopped and not started again (the request is then refused,
  // and its feature let go). The session's streams are then opened and
  // served on the execution thread.
  void OnPeerAuthRequest(QVLiveDomain* domain, Broker_MSG_Auth::PayloadType::AuthRequestType* request,
                         Broker_MSG_Auth::PayloadType::AuthResponseType* response, bool* ok);
  // An authorised command: checked against the host account, dispatched to
  // the command handlers and answered with their results or an "ErrorCode"
  // (4 refused credentials, 5 no handler, 6 undecodable).
  void OnPeerAuthorizedCommand(Broker_MSG_Auth::HeaderType& header, const uint8_t* payload,
                               size_t length, std::vector<uint8_t>* reply);
  // Host features being served; for tests and the user interface.
  size_t CountHostFeatures();
  // Host features checked and registered but not yet served or let go.
  size_t CountCheckedHostFeatures();

  QVBroker* GetBroker() { return broker_; }
  DataManager* GetDataManager() { return data_manager_; }

  // The bulletin board of the one live player, or null.
  static QVPlayerBulletinBoard* GetBulletinBoard();
  // Whether a peer's user name and password match this host's account. With
  // no account configured (either option empty) nobody passes. The password
  // is accepted as it stands or as the 32 lower-case hex digits of its MD5.
  static bool CheckCredentials(const std::string& user, const std::string& password);

  // The slot of every domain's status signal, on any thread.
  void OnDomainStatus(QVLiveDomain* domain, int status);
  // The slot of QVPlayerConfiguration's change signal, on the posting thread.
  void OnConfigChanged(const std::string& name, const QVObj& value);

 private:
  struct LiveDomainInfo {
    QVLiveDomain* domain;
    std::string name;
    std::string notification;  // status posts go out under this name
  };

  // A feature event's payload (message 12).
  using FeatureEventArgs = MessageArg2<QVPlayerFeature*, int>;

  static void SetUpLogging();
  static void OpenLogFile(const std::string& path);
  static void PostCheckPoint(int32_t checkpoint);

  void HandleLoginDomain(const std::string& name, const std::string& user,
                         const std::string& password, const std::string& notification);
  void HandleLogoutDomain(const std::string& name);
  void HandleDomainStatus(QVLiveDomain* domain, int status);
  void HandleStartHostService();
  void HandleStopHostService();
  void HandleStop();
  void HandleStopMedia();
  void HandleFeatureEvent(QVPlayerFeature* feature, int event);
  void HandleNotYet(const talk_base::Message& msg);

  // What the execution thread needs of a checked request; copied, because
  // the request belongs to the waiting reception thread.
  struct PeerServeArgs {
    QVLiveDomain* domain;
    QVStream* accepted;  // the peer's authentication stream; open until answered
    uint32_t request_feature;
    unsigned options;
    int video_width;
    int video_height;
  };
  void HandlePeerAuthRequest(talk_base::Message* msg);
  // Closing completes every waiting message-11 request (of the domain, or
  // all when null) as refused and refuses new ones at once, until opened
  // again; open is the state at construction.
  void CloseHostRequests(QVLiveDomain* domain);
  void OpenHostRequests(QVLiveDomain* domain);
  // Stops the broker's receptions (all of them, or the domain's when it is
  // removed) with the host requests closed first.
  void StopHostReceptions();
  void RemoveHostDomain(QVLiveDomain* domain);
  // The checked feature of the request's kind, taken out of the checked
  // ones; null when there is none.
  QVPlayerFeature* TakeCheckedFeature(uint32_t request_feature);
  // Lets a checked feature go that will not be served: its registration
  // goes and it is deleted.
  void DropCheckedFeature(uint32_t request_feature);
  void DropAllCheckedFeatures();
  // Opens the session's host streams and starts the feature; false when no
  // streams opened.
  bool ServeHostFeature(QVLiveDomain* domain, QVPlayerFeature* feature);
  // The cancel of the host set-ups' waits: a stop cancels it (any thread),
  // a start of the host service puts a fresh one in place.
  void CancelHostSetups();
  void RenewHostSetupCancel();
  std::shared_ptr<QVConnectCancel> HostSetupCancel();
  // Ends a host feature's session and removes its registration.
  void EndHostSession(QVPlayerFeature* feature);
  bool IsHostFeature(QVPlayerFeature* feature);
  static void UnregisterFeature(QVPlayerFeature* feature);
  // The feature that the request's code creates, registered under its kind
  // in the same step as the kind's busy check; null when refused.
  static QVPlayerFeature* CreateRegisteredHostFeature(uint32_t request_feature);
  static bool AgreeHostFeature(QVPlayerFeature* feature,
                               Broker_MSG_Auth::PayloadType::AuthRequestType* request,
                               Broker_MSG_Auth::PayloadType::AuthResponseType* response);
  static bool IsServablePictureSize(int width, int height);

  // The play roads' feature choice: which column of the choice applies.
  enum Road { kRoadPlayMedia, kRoadPlay, kRoadBroadcast };
  struct RoadSteps {
    Road road;
    const char* tag;
    bool log_steps;        // the info lines of set-up, init and play
    bool make_current;     // the execution thread becomes the caller's current thread
    bool hear_end;         // the feature's end reaches OnFeatureEvent
  };
  static const RoadSteps kPlayMediaSteps;
  static const RoadSteps kPlaySteps;
  static const RoadSteps kBroadcastSteps;

  // Only one road runs and only one feature plays at a time: false, logged,
  // when either is the case or the player is ending, with `*refusal` the
  // play result to give: 0 (nothing done) while a feature plays, 1 while
  // another road is under way, 2 once BeginShutdown has run.
  // The road's cancel is `cancel`, or a fresh one when null.
  bool ClaimRoad(const char* tag, int* refusal, std::shared_ptr<QVConnectCancel> cancel = nullptr);
  void ReleaseRoad();
  // The running road's cancel (null while none runs).
  std::shared_ptr<QVConnectCancel> RoadCancel();
  int RunRoad(const RoadSteps& steps, BelongingsRecord* peer, QVLiveDomainGroup* group);
  int ConnectAndStart(const RoadSteps& steps, QVPlayerFeature* feature, QVStreamHub** hub);
  QVPlayerFeature* CreateFeature(Road road, uint32_t wanted, const char* tag);
  static unsigned StreamMaskFor(unsigned requirement_flags);
  void AttachServices(QVPlayerFeature* feature, QVStreamHub* hub, unsigned requirement_flags);
  void DetachServices(QVStreamHub* hub);
  // Publishes the feature as the current one, marks the session playing and
  // plays it, as one step under the session lock.
  bool StartPlaying(QVPlayerFeature* feature);
  // Stops the feature and lets its session go: its streams closed first,
  // the services detached, the hub released, the feature deleted.
  void EndSession(QVPlayerFeature* feature, const char* closed_log);
  void DeleteFeature(QVPlayerFeature* feature);

  QVLiveDomain* FindOrCreateDomain(const std::string& name, const std::string& notification,
                                   const char* tag);
  QVLiveDomain* FindDomainByName(const std::string& name);
  // Records the status in the maps; false when nothing is to be posted.
  bool BookDomainStatus(QVLiveDomain* domain, int status, std::string* notification);
  void DeleteDomains();

  QVPlayerBulletinBoard bulletin_board_;
  QVBroker* broker_ = nullptr;
  BelongingsManager* belongings_manager_ = nullptr;
  CommandManager* command_manager_ = nullptr;
  DataManager* data_manager_ = nullptr;
  // Guards current_feature_, road_active_ and the playing flag's changes, so
  // a stop or an end on the execution thread never meets a feature that the
  // caller's thread is still starting.
  std::mutex session_mutex_;
  QVPlayerFeature* current_feature_ = nullptr;
  bool road_active_ = false;
  // What cuts short the running road's waits for its peer: made when a
  // road is claimed, dropped when it is released. Its own lock, so that a
  // CancelPlay never waits behind a road's steps.
  std::mutex road_cancel_mutex_;
  std::shared_ptr<QVConnectCancel> road_cancel_;
  // Set once by BeginShutdown, under the session lock, so that a road is
  // either claimed before it (and cancelled by it) or refused.
  std::atomic<bool> ending_{false};
  // The feature a running road sets up; only the road's thread (and the
  // broker slots it runs) touch it and the code.
  QVPlayerFeature* road_feature_ = nullptr;
  uint32_t current_feature_code_ = 0;

  // Serialises find-or-create, so one name never gets two domains when the
  // main thread (GetDomain) and the execution thread (login) race.
  std::mutex domain_creation_mutex_;
  // Guards both maps; the execution thread and the main thread change them.
  // Never held while a domain, the broker or a receiver is called.
  std::mutex domains_mutex_;
  // Every domain created, owning its info; the logged-in map shares it.
  std::map<QVLiveDomain*, std::unique_ptr<LiveDomainInfo>> known_domains_;
  std::map<QVLiveDomain*, LiveDomainInfo*> logged_in_domains_;

  talk_base::Thread* execution_thread_ = nullptr;  // not owned
  talk_base::Thread* stop_caller_ = nullptr;
  // Flags read by the bridges on the main thread while the execution thread
  // changes them.
  std::atomic<bool> host_service_{false};
  std::atomic<bool> service_requested_{false};
  std::atomic<bool> playing_{false};
  // The playback road's controller and the broker's hub it was given; the
  // session lock guards both.
  QVPlaybackController* playback_controller_ = nullptr;
  QVStreamHub* playback_broker_hub_ = nullptr;

  // The managers carry one session's channels at a time, and their
  // RemoveChannels ends whichever session they carry: so only the hub that
  // got a manager's channels may give them back. Client roads and host
  // sessions attach and detach on different threads.
  std::mutex services_mutex_;
  QVStreamHub* command_channels_hub_ = nullptr;
  QVStreamHub* data_channels_hub_ = nullptr;

  // Host features between their initialisation and their end; the
  // execution thread changes it, tests read it. Also the features that a
  // reception thread's check registered and that wait for message 11, so
  // that a request refused or dropped never leaves its kind registered.
  std::mutex host_features_mutex_;
  std::set<QVPlayerFeature*> host_features_;
  // By kind (the facility type the feature is registered under).
  std::map<int, QVPlayerFeature*> checked_features_;

  // The message-11 requests that reception threads wait on (with their
  // domains), and what is closed to them: a stop completes the waiting ones
  // as refused under this lock, and a request is posted under it, so none
  // slips by.
  std::mutex host_requests_mutex_;
  std::map<AnswerCompletion*, QVLiveDomain*> waiting_host_requests_;
  bool host_requests_closed_ = false;
  std::set<QVLiveDomain*> closed_host_domains_;

  // What cuts short the wait of a host session's set-up (execution thread)
  // for its peer's streams; the lock guards the pointer, held by each
  // set-up while it waits.
  std::mutex host_setup_mutex_;
  std::shared_ptr<QVConnectCancel> host_setup_cancel_;
};

#endif  // QVPLAYER_QVPLAYER_H_
