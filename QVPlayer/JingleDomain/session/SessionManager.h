#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_SESSIONMANAGER_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_SESSIONMANAGER_H_

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/session/JingleMessage.h"
#include "QVPlayer/JingleDomain/session/Session.h"
#include "QVPlayer/JingleDomain/session/SessionClient.h"
#include "QVPlayer/JingleDomain/session/SessionTransport.h"
#include "base/MessageHandler.h"
#include "base/sigslot.h"

namespace buzz {
class XmlElement;
}

namespace talk_base {
class Thread;
}

namespace cricket {

// The sessions of one XMPP client: it makes them (for this side or for a
// peer's session-initiate), routes each content to the client registered
// for its content type, carries the actions of XEP-0166 both ways as set
// iqs, and destroys a session once it has ended. The stanzas travel
// through SignalOutgoingMessage and OnIncomingMessage / OnIncomingResponse
// (the XMPP task that sends and receives them is not part of it), so two
// managers can be wired to each other directly.
//
// Threads: everything, every signal and every client call runs on the
// signalling thread; sessions' transport channels live on the worker.
class SessionManager : public talk_base::MessageHandler, public sigslot::has_slots<> {
 public:
  // Sessions at once; initiates beyond are refused.
  static constexpr size_t kMaxSessions = 64;
  // Iqs sent and not yet answered that are remembered.
  static constexpr size_t kMaxPendingIqs = 256;

  SessionManager(talk_base::Thread* signaling_thread, talk_base::Thread* worker_thread,
                 SessionTransportFactory transport_factory);
  ~SessionManager() override;

  talk_base::Thread* signaling_thread() const { return signaling_thread_; }
  talk_base::Thread* worker_thread() const { return worker_thread_; }

  void AddClient(const std::string& content_type, SessionClient* client);
  void RemoveClient(const std::string& content_type);
  SessionClient* GetClient(const std::string& content_type) const;

  // A new outgoing session; its client (by `content_type`) hears of it.
  Session* CreateSession(const std::string& local_name, const std::string& content_type);
  // Tells the session's client and destroys the session at once. Never
  // from inside the session's own signals (ended sessions are destroyed
  // by the manager itself, later).
  void DestroySession(Session* session);
  // Destroys every session, telling their clients (before the clients go).
  void DestroyAllSessions();
  Session* GetSession(const std::string& sid) const;
  size_t session_count() const { return sessions_.size(); }

  // Whether `stanza` is an iq that this manager handles.
  static bool IsSessionMessage(const buzz::XmlElement& stanza);
  // A set iq carrying a `jingle` element, from the XMPP stream.
  void OnIncomingMessage(const buzz::XmlElement& stanza);
  // The answer to an iq this manager sent.
  void OnIncomingResponse(const std::string& id, bool is_error);

  // The XMPP stream can carry stanzas now; queued ones go out.
  void OnSignalingReady();
  // Asked when a stanza waits for the stream.
  sigslot::signal0<> SignalRequestSignaling;
  // A stanza (a whole iq) for the XMPP stream.
  sigslot::signal2<SessionManager*, const buzz::XmlElement*> SignalOutgoingMessage;

  void OnMessage(talk_base::Message* msg) override;

 private:
  friend class Session;
  enum { kMsgDestroyEnded = 1 };

  struct Pending {
    std::string sid;
    std::string action;
  };

  // For Session: sends one action of `session` to its peer.
  bool SendAction(Session* session, const JingleMessage& message);
  // For Session: the wire contents of `description`; false with `error`.
  bool WriteContents(const SessionDescription& description, std::vector<JingleContent>* contents,
                     std::string* error) const;
  // For Session: an ended session is destroyed soon, on this thread.
  void ScheduleDestroy(Session* session);

  bool ReadContents(const std::vector<JingleContent>& contents, SessionDescription* description,
                    std::string* error) const;
  void HandleInitiate(const std::string& from, const std::string& to, const std::string& id,
                      const JingleMessage& message);
  void HandleSessionAction(Session* session, const std::string& id, const JingleMessage& message);
  void SendResult(const std::string& to, const std::string& id);
  void SendError(const std::string& to, const std::string& id, const std::string& type,
                 const std::string& condition, const std::string& jingle_condition,
                 const std::string& text);
  void Send(std::unique_ptr<buzz::XmlElement> stanza);
  std::string NewIqId();
  void DestroyEndedSessions();

  talk_base::Thread* const signaling_thread_;
  talk_base::Thread* const worker_thread_;
  SessionTransportFactory transport_factory_;
  std::map<std::string, SessionClient*> clients_;  // not owned
  std::map<std::string, std::unique_ptr<Session>> sessions_;  // by sid
  std::map<std::string, Pending> pending_iqs_;                // by iq id
  bool signaling_ready_ = false;
  std::vector<std::unique_ptr<buzz::XmlElement>> queued_;  // waiting for the stream
  uint64_t next_iq_ = 0;
  std::string iq_prefix_;
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_SESSIONMANAGER_H_
