/*
 * Turns local calls and the peer's actions into state changes and Jingle stanzas for one session.
 * Outgoing calls build a JingleMessage, have the manager write any contents, send it and only then
 * move the state; the manager calls the OnReceived methods for the other direction. Local
 * transports wait in pending_transports_ until transport_open_ is set, once an initiate has gone
 * out or come in. Ending sets a final state first and then asks the manager for a later destroy,
 * which picks sessions by that state.
 */
#include "QVPlayer/JingleDomain/session/Session.h"

#include <utility>

#include "QVPlayer/JingleDomain/session/JingleStanzas.h"
#include "QVPlayer/JingleDomain/session/SessionManager.h"
#include "base/LogMessage.h"

namespace cricket {

namespace {
// Local transports queued before the peer knows the session.
constexpr size_t kMaxPendingTransports = 256;
}  // namespace

Session::Session(SessionManager* manager, const std::string& local_name,
                 const std::string& remote_name, const std::string& sid,
                 const std::string& content_type, bool initiator,
                 std::unique_ptr<SessionTransport> transport)
    : BaseSession(manager->signaling_thread(), manager->worker_thread(), sid, initiator),
      manager_(manager), local_name_(local_name), remote_name_(remote_name),
      content_type_(content_type), transport_(std::move(transport)) {
  // Connected at construction, so transports signalled before Initiate reach the queue. A null
  // transport is allowed: the channel calls then do nothing or return null.
  if (transport_) transport_->SignalLocalTransport.connect(this, &Session::OnLocalTransport);
}

// The transport goes first: it destroys its channels on the worker.
Session::~Session() { transport_.reset(); }

// The manager's sweep destroys the sessions for which this is true, so a new final state must be
// listed here too. STATE_DEINIT counts because OnResponseError ends a session with it.
bool Session::ended() const {
  switch (state()) {
    case STATE_SENTREJECT:
    case STATE_RECEIVEDREJECT:
    case STATE_SENTTERMINATE:
    case STATE_RECEIVEDTERMINATE:
    case STATE_DEINIT:
      return true;
    default:
      return false;
  }
}

bool Session::Initiate(const std::string& to, std::unique_ptr<SessionDescription> offer) {
  if (!initiator() || state() != STATE_INIT || !offer) return false;
  JingleMessage message;
  message.action = kActionInitiate;
  message.sid = id();
  message.initiator = local_name_;
  std::string error;
  // Written before the session changes: on failure it still has no local description or new remote
  // name, only the error.
  if (!manager_->WriteContents(*offer, &message.contents, &error)) {
    LOG(LS_ERROR) << "Could not send initiate message: " << error;
    SetError(ERROR_CONTENT);
    return false;
  }
  // SendAction addresses the stanza to remote_name_ and returns false while it is empty, so the
  // name must be set first.
  remote_name_ = to;
  set_local_description(std::move(offer));
  if (!manager_->SendAction(this, message)) {
    SetError(ERROR_NETWORK);
    return false;
  }
  SetState(STATE_SENTINITIATE);
  // Comes after the send, so the peer gets session-initiate before any transport-info that refers
  // to its sid.
  FlushTransportInfo();
  return true;
}

bool Session::Accept(std::unique_ptr<SessionDescription> answer) {
  if (initiator() || state() != STATE_RECEIVEDINITIATE || !answer) return false;
  JingleMessage message;
  message.action = kActionAccept;
  message.sid = id();
  // The peer is the initiator here, so the names are the other way round from Initiate. No flush
  // is needed later on, since OnReceivedInitiate has already opened the queue.
  message.initiator = remote_name_;
  message.responder = local_name_;
  std::string error;
  if (!manager_->WriteContents(*answer, &message.contents, &error)) {
    LOG(LS_ERROR) << "Could not send accept message: " << error;
    SetError(ERROR_CONTENT);
    return false;
  }
  set_local_description(std::move(answer));
  if (!manager_->SendAction(this, message)) {
    SetError(ERROR_NETWORK);
    return false;
  }
  SetState(STATE_SENTACCEPT);
  return true;
}

bool Session::Reject(const std::string& text) {
  if (initiator() || state() != STATE_RECEIVEDINITIATE) return false;
  return SendTerminate("decline", text, STATE_SENTREJECT);
}

bool Session::TerminateWithReason(const std::string& reason) {
  if (ended()) return false;
  // A session the peer never heard of ends here alone.
  if (state() == STATE_INIT) {
    SetState(STATE_SENTTERMINATE);
    manager_->ScheduleDestroy(this);
    return true;
  }
  return SendTerminate(reason, "", STATE_SENTTERMINATE);
}

bool Session::SendTerminate(const std::string& reason, const std::string& text, State state) {
  JingleMessage message;
  message.action = kActionTerminate;
  message.sid = id();
  message.initiator = initiator_name();
  message.reason = reason;
  message.reason_text = text;
  // The result is not used: the session ends on this side even when the stanza cannot be sent.
  manager_->SendAction(this, message);
  SetState(state);
  manager_->ScheduleDestroy(this);
  return true;
}

void Session::OnReceivedInitiate(std::unique_ptr<SessionDescription> offer,
                                 const std::vector<JingleContent>& contents) {
  set_remote_description(std::move(offer));
  // The peer already knows the sid, so local transports signalled while its own are applied go
  // straight out. Those queued earlier wait for the flush below.
  transport_open_ = true;
  ApplyRemoteTransports(contents);
  SetState(STATE_RECEIVEDINITIATE);
  FlushTransportInfo();
}

void Session::OnReceivedAccept(std::unique_ptr<SessionDescription> answer,
                               const std::vector<JingleContent>& contents) {
  set_remote_description(std::move(answer));
  ApplyRemoteTransports(contents);
  SetState(STATE_RECEIVEDACCEPT);
}

void Session::OnReceivedTerminate(const std::string& reason, const std::string& text) {
  // Reason "decline" with text "busy" gives listeners "busy"; with an empty text they get
  // "decline". They run before the state changes.
  SignalReceivedTerminateReason(this, text.empty() ? reason : text);
  SetState(STATE_RECEIVEDTERMINATE);
  manager_->ScheduleDestroy(this);
}

void Session::OnReceivedTransportInfo(const std::vector<JingleContent>& contents) {
  ApplyRemoteTransports(contents);
}

void Session::OnResponseError() {
  // The manager calls this for a refused initiate or accept. A refusal that arrives after the
  // session has ended must not replace its final state.
  if (ended()) return;
  SetError(ERROR_RESPONSE);
  SetState(STATE_DEINIT);
  manager_->ScheduleDestroy(this);
}

void Session::ApplyRemoteTransports(const std::vector<JingleContent>& contents) {
  if (!transport_) return;
  for (const JingleContent& content : contents) {
    if (!content.has_transport) continue;
    const IceTransportInfo& info = content.transport;
    // WriteContents marks each content as having a transport but leaves it empty, so an initiate
    // or accept may bring nothing to apply.
    if (info.ufrag.empty() && info.pwd.empty() && info.candidates.empty()) continue;
    transport_->AddRemoteTransport(content.name, info);
  }
}

void Session::OnLocalTransport(const std::string& content_name, const IceTransportInfo& info) {
  if (ended()) return;
  if (!transport_open_) {
    // With 256 entries waiting, the newest is dropped and the queued ones stay.
    if (pending_transports_.size() < kMaxPendingTransports)
      pending_transports_.emplace_back(content_name, info);
    return;
  }
  SendTransportInfo(content_name, info);
}

void Session::FlushTransportInfo() {
  transport_open_ = true;
  std::vector<std::pair<std::string, IceTransportInfo>> pending;
  // The member is emptied before sending. As transport_open_ is already true, a transport
  // signalled during the loop is sent directly and does not touch the vector being walked.
  pending.swap(pending_transports_);
  if (ended()) return;  // refused or ended meanwhile: the peer needs none
  for (const auto& [content_name, info] : pending) SendTransportInfo(content_name, info);
}

void Session::SendTransportInfo(const std::string& content_name, const IceTransportInfo& info) {
  // Checked again for each stanza, so a session that ends halfway through a flush sends no more.
  if (ended()) return;
  JingleMessage message;
  message.action = kActionTransportInfo;
  message.sid = id();
  message.initiator = initiator_name();
  JingleContent content;
  content.name = content_name;
  content.has_transport = true;
  content.transport = info;
  message.contents.push_back(content);
  manager_->SendAction(this, message);
}

void Session::SetError(Error error) {
  // Stored before the signal, so a listener that calls error() sees the new value.
  error_ = error;
  SignalError(this, error);
}

void Session::SetComponents(const std::string& content_name, unsigned components) {
  if (transport_) transport_->SetComponents(content_name, components);
}

TransportChannel* Session::CreateChannel(const std::string& content_name,
                                         const std::string& channel_name) {
  return transport_ ? transport_->CreateChannel(content_name, channel_name) : nullptr;
}

TransportChannel* Session::GetChannel(const std::string& content_name,
                                      const std::string& channel_name) {
  return transport_ ? transport_->GetChannel(content_name, channel_name) : nullptr;
}

void Session::DestroyChannel(const std::string& content_name, const std::string& channel_name) {
  if (transport_) transport_->DestroyChannel(content_name, channel_name);
}

}  // namespace cricket
