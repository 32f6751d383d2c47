#ifndef QVPLAYER_JINGLEDOMAIN_QVJINGLEPEERSERVICE_H_
#define QVPLAYER_JINGLEDOMAIN_QVJINGLEPEERSERVICE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/xmpp/JingleInfo.h"
#include "QVPlayer/JingleDomain/channels/NullRenderer.h"
#include "QVPlayer/JingleDomain/QVJingleSessionManager.h"
#include "QVPlayer/JingleDomain/session/IceServers.h"
#include "QVPlayer/QVPeerReception.h"
#include "base/MessageHandler.h"
#include "base/sigslot.h"

class AnswerCompletion;
class QVConnectCancel;
class QVStream;
class QVStreamHub;

namespace cricket {
class HttpPortAllocator;
class Session;
class SessionManager;
}  // namespace cricket

namespace gloox {
class Client;
}

namespace talk_base {
class GlibSocketServer;
class MessageData;
class Thread;
}  // namespace talk_base

namespace qvjingle {
class ChannelReadiness;
class JingleInfoTask;
class QVJingleDataChannel;
class QVJingleMediaSession;
class QVJingleStreamHub;
class MediaEngine;
class SessionManagerTask;
}  // namespace qvjingle

// The internet domain's peer reception: once the XMPP stream is open it
// builds the session stack over the XMPP client (a worker thread on a GLib
// context for the ICE agents, the session manager with its XMPP task, the
// jingle-info task whose answer sets the STUN server and, through the HTTP
// port allocator, the relay, the system's session client) and serves the calls with the account's peers.
// Received initiates from the admitted peer are accepted at once; once the
// control channel of an admitted call opens, it is handed out on
// SignalStreamAccepted as the peer's authentication stream, from a serving
// thread of its own (the broker reads the peer's request there and waits for
// the player), which StopService and the destructor join.
//
// A call is kept here as its id, peer and sessions, and the media session
// (of the session client) that carries it: the readiness waits and the hub
// handed out are that media session's.
//
// Threads: Init, the stack, every slot and StartService / StopService run
// on the signalling thread. Start and Stop post there; OpenSession,
// GetAuthChannel, TerminateSession and the stream-hub calls may come from
// any other thread (the player's): they are handed to the signalling
// thread and their answer waited for (a request refused when the thread
// quits); on the signalling thread they run directly. The service is shared
// (its domain hands out counted references) and may outlive its signalling
// thread: the domain detaches it from the thread when the login ends, and
// from then on it posts nothing and refuses every request at once. The worker thread
// carries the transports; the stack waits for it, never the reverse. Other
// threads must post to the signalling thread, never Send: a Send would be
// served while the signalling thread waits for its worker, in the middle
// of tearing a session down.
class QVJinglePeerService : public QVPeerReception,
                            public talk_base::MessageHandler,
                            public qvjingle::AdmissionListener,
                            public sigslot::has_slots<> {
 public:
  static constexpr const char* kUserAgent = "QVBelongings";

  // The arguments of an OpenSession handed to the signalling thread.
  struct OpenArgs {
    std::string peer_jid;
    bool incoming = false;
    int wanted_feature = 0;
    std::shared_ptr<uint32_t> result;
  };
  // What a waiter on the player's thread takes from a call's media session
  // on the signalling thread: the readiness (shared, so the call may go
  // meanwhile) and the hub with one reference for the waiter.
  struct ChannelsLookup {
    std::shared_ptr<qvjingle::ChannelReadiness> readiness;
    std::string jid;
    qvjingle::QVJingleStreamHub* hub = nullptr;
  };
  struct LookupArgs {
    uint32_t call_id = 0;
    std::shared_ptr<ChannelsLookup> result;
  };

  explicit QVJinglePeerService(QVLiveDomain* domain);
  // Stop the service on the signalling thread first; a stack still there
  // is torn down here (the signalling thread no longer runs it then).
  ~QVJinglePeerService() override;

  bool Init(talk_base::Thread* signalling_thread, gloox::Client* client);
  // Before the service starts: the engine the calls' channels are made by
  // (owned); the null engine when none is set.
  void SetMediaEngine(qvjingle::MediaEngine* engine);
  // Before the service starts: where the ICE agents gather (all interfaces
  // when empty).
  void SetLocalAddresses(const std::vector<std::string>& addresses);
  // Before the service starts: the CA file the relay hosts' HTTPS is
  // verified against (the system's store when empty).
  void SetRelayCaFile(const std::string& ca_file) { relay_ca_file_ = ca_file; }

  void Start() override;
  void Stop() override;
  void OnMessage(talk_base::Message* msg) override;

  void StartService();
  void StopService();
  bool started() const { return started_; }
  // On the signalling thread, after StopService, before the thread goes:
  // nothing is posted to it from now on.
  void DetachFromThread();

  // A new call to `peer_jid`; 0 while a call is current.
  uint32_t OpenSession(const std::string& peer_jid, bool incoming, int wanted_feature);
  // Initiates the call's session, then the control channel's stream once
  // the channel is ready; null when it was not within the readiness bound,
  // or when `cancel` (if given) cut the wait short from another thread.
  QVStream* GetAuthChannel(uint32_t call_id, QVConnectCancel* cancel = nullptr);
  // The call's hub once its sound, control and rvideo channels are ready;
  // it carries one reference for the caller (QVJingleStreamHub::ReleaseRef).
  // Null, too, when `cancel` cut the wait short.
  QVStreamHub* GetSessionStreamHub(uint32_t call_id, QVConnectCancel* cancel = nullptr);
  QVStreamHub* GetCurrentStreamHub(QVConnectCancel* cancel = nullptr);
  // The media session of a call, or null (signalling thread).
  qvjingle::QVJingleMediaSession* MediaSessionOf(uint32_t call_id) const;
  // Ends every session of the call; no wait for the peer.
  void TerminateSession(uint32_t call_id);
  // The same without waiting for the signalling thread (any thread): the
  // end is posted there.
  void TerminateSessionSoon(uint32_t call_id);
  // Ends the call whose media session made `hub`, if it is still there.
  void TerminateSessionOfHub(QVStreamHub* hub);
  // True once the relay host has handed out a relay (any thread).
  bool relay_known() const { return relay_known_.load(); }
  // Waits until no accepted control channel is still with the broker (its
  // answer then is queued on the channel ahead of anything else); false
  // when the time-out came first, or `cancel` (if given) cut the wait
  // short. Any thread but a serving one.
  bool WaitUntilServed(std::chrono::milliseconds timeout, QVConnectCancel* cancel = nullptr);

  // Signalling thread.
  void OnJingleInfo(const qvjingle::JingleInfo& info);
  void OnRelay(const cricket::RelayServer& relay);
  uint32_t current_call() const { return current_call_; }
  std::vector<std::string> CallSessions(uint32_t call_id) const;
  const cricket::IceServers& ice_servers() const { return ice_servers_; }
  const std::vector<std::string>& relay_hosts() const { return relay_hosts_; }
  bool has_relay_token() const { return !relay_token_.empty(); }
  cricket::SessionManager* session_manager() const { return session_manager_.get(); }
  qvjingle::QVJingleSessionManager* session_client() const { return session_client_.get(); }

  // qvjingle::AdmissionListener
  void OnSessionAdmitted(cricket::Session* session,
                         const cricket::SessionDescription* offer) override;
  void OnAdmittedSessionDestroyed(cricket::Session* session) override;

 protected:
  // The media session's readiness waits: the control channel (mask 0x04)
  // and the hub (0x87) of a call (0: the current one), which `cancel` (if
  // given) may cut short. Called on the caller's thread, never the
  // signalling thread's own (the channels report through it).
  virtual QVStream* WaitForControlChannel(uint32_t call_id, QVConnectCancel* cancel);
  virtual QVStreamHub* WaitForStreamHub(uint32_t call_id, QVConnectCancel* cancel);
  // How long those waits last.
  void set_ready_timeout(std::chrono::milliseconds timeout) { ready_timeout_ = timeout; }

 private:
  enum {
    kMsgStart = 0,
    kMsgStop = 1,
    kMsgOpen = 10,
    kMsgInitiate = 11,
    kMsgTerminate = 12,
    kMsgLookup = 13,
    kMsgTerminateHub = 14,
  };
  struct ServingThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  struct Call {
    std::string peer_jid;
    bool incoming = false;
    int wanted_feature = 0;
    std::vector<std::string> sessions;  // session ids, in order
    uint32_t media_session = 0;         // the session client's id of it
    // An incoming call's renderers, which show nothing; they go with it.
    std::unique_ptr<qvjingle::NullRenderer> local_renderer;
    std::unique_ptr<qvjingle::NullRenderer> remote_renderer;
  };
  void CreateSessionStack();
  void DestroySessionStack();
  uint32_t DoOpenSession(const OpenArgs& args);
  void DoInitiate(uint32_t call_id);
  void DoTerminate(uint32_t call_id);
  void OnSessionDestroy(cricket::Session* session);
  void DoLookup(const LookupArgs& args);
  void DoTerminateHub(QVStreamHub* hub);
  // Pump thread of the channel: hands it to a serving thread.
  void OnControlChannelOpened(qvjingle::QVJingleDataChannel* channel);
  // Joins the serving threads that have ended (all of them with `all`,
  // which waits for those still serving).
  void JoinServingThreads(bool all);
  // The call's hub once every bit of `mask` is ready, with one reference
  // for the caller; null otherwise.
  qvjingle::QVJingleStreamHub* WaitForReadyHub(uint32_t call_id, int mask, QVConnectCancel* cancel);
  // Hands a request to the signalling thread and waits for its answer;
  // runs it directly there; refused (the data freed) once detached.
  bool Request(uint32_t id, talk_base::MessageData* data, AnswerCompletion& completion);
  // Posts to the signalling thread unless detached; false then.
  bool PostToSignalling(uint32_t id, talk_base::MessageData* data = nullptr);
  bool OnSignallingThread();

  // Guards the pointer, so that nothing is posted to the thread once it is
  // detached (it may then be gone); held only to read it and to post.
  mutable std::mutex signalling_mutex_;
  talk_base::Thread* signalling_ = nullptr;
  gloox::Client* client_ = nullptr;
  std::atomic<bool> started_{false};  // written on the signalling thread, read by Start and Stop
  qvjingle::MediaEngine* engine_ = nullptr;  // owned until the stack takes it
  std::vector<std::string> local_addresses_;
  std::string relay_ca_file_;

  std::unique_ptr<talk_base::GlibSocketServer> worker_server_;
  std::unique_ptr<talk_base::Thread> worker_;
  std::unique_ptr<cricket::SessionManager> session_manager_;
  std::unique_ptr<qvjingle::SessionManagerTask> session_task_;
  std::unique_ptr<qvjingle::JingleInfoTask> jingle_info_task_;
  std::unique_ptr<qvjingle::QVJingleSessionManager> session_client_;
  std::unique_ptr<cricket::HttpPortAllocator> port_allocator_;

  cricket::IceServers ice_servers_;
  std::vector<std::string> relay_hosts_;
  std::string relay_token_;  // a secret: never logged

  std::atomic<bool> relay_known_{false};

  std::mutex serving_mutex_;  // guards serving_ and serving_now_
  std::vector<ServingThread> serving_;
  int serving_now_ = 0;  // serving threads that have not yet returned from the signal
  std::condition_variable served_;

  std::map<uint32_t, Call> calls_;
  uint32_t current_call_ = 0;
  std::chrono::milliseconds ready_timeout_{50000};
};

#endif  // QVPLAYER_JINGLEDOMAIN_QVJINGLEPEERSERVICE_H_
