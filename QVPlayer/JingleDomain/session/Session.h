#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_SESSION_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_SESSION_H_

#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/session/BaseSession.h"
#include "QVPlayer/JingleDomain/session/JingleMessage.h"
#include "QVPlayer/JingleDomain/session/SessionTransport.h"

namespace cricket {

class SessionManager;

// One XEP-0166 session with one remote client, over a transport of ICE
// streams. Made by the session manager (for this side's initiate, or for
// the peer's), which also destroys it once it has ended.
//
// Threads: Initiate, Accept, Reject, Terminate*, the state and every signal
// run on the signalling thread; the transport channels are made and used
// on the worker thread (BaseSession).
class Session : public BaseSession {
 public:
  enum Error {
    ERROR_NONE = 0,
    ERROR_TIME = 1,      // no answer in time
    ERROR_RESPONSE = 2,  // the peer (or its server) answered with an error
    ERROR_NETWORK = 3,   // the stanza could not be sent
    ERROR_CONTENT = 4,   // a description could not be written
  };

  Session(SessionManager* manager, const std::string& local_name, const std::string& remote_name,
          const std::string& sid, const std::string& content_type, bool initiator,
          std::unique_ptr<SessionTransport> transport);
  ~Session() override;

  const std::string& local_name() const { return local_name_; }
  // The peer's full JID; set by Initiate for an outgoing session.
  const std::string& remote_name() const { return remote_name_; }
  const std::string& initiator_name() const { return initiator() ? local_name_ : remote_name_; }
  // The content type the session was made for (an incoming one: its first
  // content's description namespace).
  const std::string& content_type() const { return content_type_; }
  Error error() const { return error_; }
  SessionTransport* transport() const { return transport_.get(); }

  // Sends session-initiate to `to` with `offer`; false when this is not a
  // fresh outgoing session or a description cannot be written.
  bool Initiate(const std::string& to, std::unique_ptr<SessionDescription> offer);
  // Answers a received initiate with session-accept.
  bool Accept(std::unique_ptr<SessionDescription> answer);
  // Declines a received initiate: session-terminate with the reason
  // "decline" and `text`.
  bool Reject(const std::string& text);
  // session-terminate with the condition `reason` ("success", ...).
  bool TerminateWithReason(const std::string& reason);
  bool Terminate() { return TerminateWithReason("success"); }
  bool ended() const;

  void SetComponents(const std::string& content_name, unsigned components) override;
  TransportChannel* CreateChannel(const std::string& content_name,
                                  const std::string& channel_name) override;
  TransportChannel* GetChannel(const std::string& content_name,
                               const std::string& channel_name) override;
  void DestroyChannel(const std::string& content_name, const std::string& channel_name) override;

  sigslot::signal2<Session*, Error> SignalError;
  // The peer's reason for ending: its text, or the condition without one.
  sigslot::signal2<Session*, const std::string&> SignalReceivedTerminateReason;

 private:
  friend class SessionManager;

  // From the session manager, for the peer's actions on this session.
  void OnReceivedInitiate(std::unique_ptr<SessionDescription> offer,
                          const std::vector<JingleContent>& contents);
  void OnReceivedAccept(std::unique_ptr<SessionDescription> answer,
                        const std::vector<JingleContent>& contents);
  void OnReceivedTerminate(const std::string& reason, const std::string& text);
  void OnReceivedTransportInfo(const std::vector<JingleContent>& contents);
  void OnResponseError();

  void ApplyRemoteTransports(const std::vector<JingleContent>& contents);
  void OnLocalTransport(const std::string& content_name, const IceTransportInfo& info);
  void SendTransportInfo(const std::string& content_name, const IceTransportInfo& info);
  void FlushTransportInfo();
  bool SendTerminate(const std::string& reason, const std::string& text, State state);
  void SetError(Error error);

  SessionManager* const manager_;
  const std::string local_name_;
  std::string remote_name_;
  const std::string content_type_;
  std::unique_ptr<SessionTransport> transport_;
  Error error_ = ERROR_NONE;
  // Local transports gathered before the peer knows the session.
  bool transport_open_ = false;
  std::vector<std::pair<std::string, IceTransportInfo>> pending_transports_;
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_SESSION_H_
