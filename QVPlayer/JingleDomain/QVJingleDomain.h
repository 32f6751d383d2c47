#ifndef QVPLAYER_JINGLEDOMAIN_QVJINGLEDOMAIN_H_
#define QVPLAYER_JINGLEDOMAIN_QVJINGLEDOMAIN_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/MessageHandler.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/JingleDomain/xmpp/QVJingleXmppError.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVPlayerBulletinBoard.h"

class QVJinglePeerTracer;
class QVJingleXmppSession;

namespace qvjingle {
class PresenceOutTask;
}

namespace talk_base {
class GlibSocketServer;
class Thread;
}  // namespace talk_base

// The internet live domain: the player reaches the account's other clients
// through an XMPP account. Login starts the signalling thread (a
// talk_base::Thread on a GlibSocketServer), which logs in and then serves
// every XMPP task of the domain; when the stream opens the domain publishes
// its presence (host name and features of the bulletin board) and its tracer
// starts tracking the account's "peermedia" clients.
//
// Statuses, in the order a user sees them: 2 logging in; 1 when the stream
// opens; 4 for an invalid account, refused credentials or a server whose
// certificate does not verify; 5 when the stream is not open within the
// login time-out, or when a Logout finds the login still starting after
// 2.5 s; 3 then 0 when the login ends (asked for, or the stream closed).
//
// When the stream opens the domain also makes and starts the peer service
// (GetPeerReception, null before), through which GetPeerAuthChannel opens a
// call to the record's JID and SetupChannels hands out that call's hub once
// its channels are ready; OpenHostChannels hands out the hub of the call a
// peer made to this client in the same way (the peer authenticates first,
// over the call's control channel, which the service hands to the broker);
// ReleaseStreamHub ends a hub's call and gives its reference back. A play
// whose auth channel or hub does not come ends its call, so that none is left
// behind; so does a play whose authentication exchange is cut
// (CutAuthChannel), which the broker does when the exchange was not
// accepted, too. An authorised command makes a call of its own, which
// ends when its channel is closed. The service is shared with the callers
// that use it (counted references, GetPeerReception's too), so a logout that
// stops it (its waits then answer false) never frees it under them; and it is
// detached from the signalling thread before that thread goes, so that a
// caller still holding it never reaches the thread. The cancellable forms
// of the waiting operations cut the service's waits (the call's readiness,
// the broker's answer) short; the control channel's reads are cut by ending
// the call.
//
// Threads: Login, Logout and the channel operations run on the player's
// threads; Logout also on the one-shot logout threads, which a closed
// stream starts; never on the signalling thread (there it hands itself to
// a logout thread). The signalling thread never waits for another thread;
// a thread that posts it a request waits for that request's own
// completion, which a quitting or missing signalling thread gives as
// refused. Statuses are emitted on the thread that changes them. The
// destructor joins the signalling and the logout threads.
class QVJinglePeerService;

class QVJingleDomain : public QVLiveDomain, public talk_base::MessageHandler {
 public:
  static constexpr const char* kFacilityName = "LiveDomain_Jingle";
  static constexpr int kLogoutPolls = 5;
  static constexpr int kLogoutPollMs = 500;
  // How long the host channels wait for the broker's answer to be queued
  // (the broker's read budget and write time-out lie well within it).
  static constexpr int kAnswerWaitMs = 20000;

  QVJingleDomain();
  ~QVJingleDomain() override;

  bool Init() override;
  // False, emitting nothing, while a login runs (or when called on the
  // signalling thread, from a status slot).
  bool Login(const std::string& user, const std::string& password) override;
  // One at a time. True when the domain is (or has become) logged out.
  bool Logout() override;
  QVPeerTracer* GetPeerTracer() override;
  std::shared_ptr<QVPeerReception> GetPeerReception() override;
  std::string Name() const override { return kFacilityName; }
  QVStream* GetPeerAuthChannel(BelongingsRecord& peer) override;
  QVStream* GetPeerAuthChannel(BelongingsRecord& peer, QVConnectCancel& cancel) override;
  // The control channel closes only with its call: the cut ends the call,
  // without waiting for it, and the play goes without it.
  void CutAuthChannel(QVStream* channel) override;
  // A call of its own to the peer, which the stream's Close ends; the
  // play's peer and call stay as they are. `cancel` cuts the wait for the
  // call's control channel short.
  QVStream* GetPeerCommandChannel(BelongingsRecord& peer, QVConnectCancel& cancel) override;
  QVStreamHub* SetupChannels(unsigned mask, unsigned* opened) override;
  QVStreamHub* SetupChannels(unsigned mask, unsigned* opened, QVConnectCancel& cancel) override;
  QVStreamHub* OpenHostChannels(unsigned mask, unsigned* opened) override;
  QVStreamHub* OpenHostChannels(unsigned mask, unsigned* opened, QVConnectCancel& cancel) override;
  // Kept for the next hub handed out, which turns its channels by it.
  void SetProducing(bool producing) override;
  void ReleaseStreamHub(QVStreamHub* hub) override;
  QVLiveDomainGroup* NewGroup(const std::string& kind) override;

  // The identity the presence announces: the one set here, else the live
  // player's, else this domain's own, filled from the system.
  void SetBulletinBoard(const QVPlayerBulletinBoard* board) { board_.store(board); }

  void OnMessage(talk_base::Message* msg) override;

 private:
  enum LoginState { kIdle = 0, kLoggingIn = 1, kRunning = 2 };
  enum { kMsgLogout = 1, kMsgLogin = 10 };

  struct Account {
    std::string user;
    std::string password;  // never log it
  };
  struct LogoutThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  int ReadLoginState();
  void SetLoginState(int state);
  void ExecLogin();
  void ExecLogout();
  void TearDownLogin();
  void OnStreamOpen();
  void OnStreamClosed(QVJingleXmppError::Error error);
  void StartPresence();
  void StartLogoutThread();
  void JoinFinishedLogoutThreads();
  void JoinAllLogoutThreads();
  // Joins and forgets a signalling thread that has ended or been told to.
  void ReapSignallingThread();
  // Posts a request and waits for its own completion; false at once when
  // there is no signalling thread.
  bool PostAndWait(uint32_t id);
  bool OnSignallingThread();
  const QVPlayerBulletinBoard* GetBulletinBoard() const;
  // The waiting operations with an optional cancel.
  QVStream* OpenAuthChannel(BelongingsRecord& peer, QVConnectCancel* cancel);
  // A new call to the peer and its control stream once ready, or null (the
  // call then goes); `call_id` gets the call's id.
  QVStream* OpenCall(const std::shared_ptr<QVJinglePeerService>& service, const BelongingsRecord& peer,
                     QVConnectCancel* cancel, uint32_t* call_id);
  QVStreamHub* OpenSessionHub(QVConnectCancel* cancel);
  QVStreamHub* OpenIncomingHub(QVConnectCancel* cancel);

  std::mutex state_mutex_;  // guards login_state_
  int login_state_ = kIdle;
  std::recursive_mutex logout_mutex_;  // held for the whole of each Logout
  // Held while a logout goes idle and reports 0, and while Login leaves idle.
  std::recursive_mutex logged_out_mutex_;

  std::mutex account_mutex_;
  Account account_;

  // Guards the pointers (not the objects' use): Login makes them, Logout
  // and the destructor join and destroy them.
  std::mutex thread_mutex_;
  std::unique_ptr<talk_base::GlibSocketServer> socket_server_;
  std::unique_ptr<talk_base::Thread> signalling_;
  // Ends a connect in progress when a logout comes.
  std::atomic<bool> cancel_login_{false};

  std::mutex logout_threads_mutex_;  // guards the two below
  std::vector<LogoutThread> logout_threads_;
  bool destroying_ = false;

  // Signalling thread only.
  std::unique_ptr<QVJingleXmppSession> session_;
  std::unique_ptr<qvjingle::PresenceOutTask> presence_;
  std::string account_jid_;

  std::mutex lazy_mutex_;  // GetPeerTracer may be called on several threads
  std::unique_ptr<QVJinglePeerTracer> tracer_;

  std::mutex service_mutex_;  // guards the pointer; made and stopped on the signalling thread
  std::shared_ptr<QVJinglePeerService> peer_service_;
  std::shared_ptr<QVJinglePeerService> PeerService();

  std::mutex peer_mutex_;
  BelongingsRecord peer_;  // the peer of the last GetPeerAuthChannel
  uint32_t session_id_ = 0;
  // What the last authentication agreed (1 this side produces, 0 the
  // peer does, -1 nothing yet), for the next hub handed out.
  std::atomic<int> producing_{-1};
  QVStreamHub* WithAgreedDirection(QVStreamHub* hub);

  std::atomic<const QVPlayerBulletinBoard*> board_{nullptr};  // not owned
  QVPlayerBulletinBoard own_board_;
};

#endif  // QVPLAYER_JINGLEDOMAIN_QVJINGLEDOMAIN_H_
