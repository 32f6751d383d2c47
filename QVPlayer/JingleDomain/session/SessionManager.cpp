/*
 * Owns the sessions by sid and moves Jingle stanzas between them and the signalling channel. An
 * incoming request is parsed, then either makes a session or is matched to one by sid and sender,
 * and is answered with one result or error. Outgoing actions get an iq id, kept in pending_iqs_ so
 * that a later refusal finds its session. Clients registered by content type convert the
 * descriptions both ways. Stanzas wait in queued_ until OnSignalingReady, and ended sessions are
 * removed by a posted message, not at once.
 */
#include "QVPlayer/JingleDomain/session/SessionManager.h"

#include <utility>

#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/xmpp/XmppNames.h"
#include "QVPlayer/JingleDomain/session/JingleStanzas.h"
#include "base/LogMessage.h"
#include "base/RandomIds.h"
#include "base/Thread.h"
#include "base/xml/XmlElement.h"

namespace cricket {

namespace {

constexpr size_t kSidLength = 20;
constexpr size_t kIqPrefixLength = 8;

const buzz::QName kQnIq(kNsClient, "iq");
const buzz::QName kQnJingle(kNsJingle, "jingle");

// The channel name travels as an element's local name: a plain XML name.
bool IsPlainName(const std::string& name) {
  // ASCII only: a letter or underscore first, then also digits, hyphens and dots. "ch-1" passes;
  // "1ch", "a:b" and the empty name fail.
  if (name.empty() || name.size() > JingleStanzas::kMaxNameBytes) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

}  // namespace

SessionManager::SessionManager(talk_base::Thread* signaling_thread,
                               talk_base::Thread* worker_thread,
                               SessionTransportFactory transport_factory)
    : signaling_thread_(signaling_thread), worker_thread_(worker_thread),
      transport_factory_(std::move(transport_factory)) {
  // The ids are ours to match answers to; random, so nobody guesses them.
  iq_prefix_ = talk_base::RandomIds::CreateRandomString(kIqPrefixLength);
  // Keeps the prefix to characters that are plain in an id: "a+b/" becomes "axbx".
  for (char& c : iq_prefix_) {
    if (c == '+' || c == '/') c = 'x';
  }
}

SessionManager::~SessionManager() {
  // Drops destroy messages still queued for this object, so none is delivered after it is gone.
  if (signaling_thread_) signaling_thread_->Clear(this);
  DestroyAllSessions();
}

// Starts again from the first entry each time, because a client told of one destruction may
// destroy other sessions, which would break an iterator held across the call. Clients that are
// still registered are called from here, so they must be alive when the manager is destroyed.
void SessionManager::DestroyAllSessions() {
  while (!sessions_.empty()) DestroySession(sessions_.begin()->second.get());
}

// Replaces any client already registered for the type. Only the pointer is kept, so the client
// must be removed before it is deleted.
void SessionManager::AddClient(const std::string& content_type, SessionClient* client) {
  clients_[content_type] = client;
}

// Sessions of this type stay alive, but their client is looked up again at destruction and so gets
// no OnSessionDestroy.
void SessionManager::RemoveClient(const std::string& content_type) { clients_.erase(content_type); }

SessionClient* SessionManager::GetClient(const std::string& content_type) const {
  auto it = clients_.find(content_type);
  return it == clients_.end() ? nullptr : it->second;
}

Session* SessionManager::CreateSession(const std::string& local_name,
                                       const std::string& content_type) {
  SessionClient* client = GetClient(content_type);
  // Callers must expect null, both for a type without a client and when kMaxSessions sessions
  // exist.
  if (!client || sessions_.size() >= kMaxSessions) return nullptr;
  std::string sid;
  // The sid is the map key, so one already in use, even by a session the peer started, is drawn
  // again.
  do {
    sid = talk_base::RandomIds::CreateRandomString(kSidLength);
  } while (sessions_.count(sid));
  auto session = std::make_unique<Session>(
      this, local_name, "", sid, content_type, true,
      transport_factory_ ? transport_factory_(true) : nullptr);
  Session* made = session.get();
  // Stored before the client is told, so GetSession already finds the session inside
  // OnSessionCreate. Its remote name stays empty until Initiate.
  sessions_[sid] = std::move(session);
  client->OnSessionCreate(made, false);
  return made;
}

// Tells the client, then removes and deletes the session. Nothing is sent to the peer: ending the
// session there takes a terminate first. The pointer must still be live, as its id is read for the
// lookup.
void SessionManager::DestroySession(Session* session) {
  if (!session) return;
  auto it = sessions_.find(session->id());
  if (it == sessions_.end() || it->second.get() != session) return;
  if (SessionClient* client = GetClient(session->content_type())) client->OnSessionDestroy(session);
  // The client may have destroyed it already through us.
  it = sessions_.find(session->id());
  if (it == sessions_.end() || it->second.get() != session) return;
  // Taken out of the map before it is deleted, so lookups made while the session is torn down no
  // longer find it. The object lives until the function returns, which keeps owned->id() valid in
  // the loop below.
  std::unique_ptr<Session> owned = std::move(it->second);
  sessions_.erase(it);
  // Forgets the requests of this session, so a late answer is ignored and cannot reach another
  // session that later has the same sid.
  for (auto pending = pending_iqs_.begin(); pending != pending_iqs_.end();) {
    pending = pending->second.sid == owned->id() ? pending_iqs_.erase(pending) : std::next(pending);
  }
}

Session* SessionManager::GetSession(const std::string& sid) const {
  auto it = sessions_.find(sid);
  return it == sessions_.end() ? nullptr : it->second.get();
}

bool SessionManager::IsSessionMessage(const buzz::XmlElement& stanza) {
  // Only requests match. Results and errors to our own requests come in through
  // OnIncomingResponse.
  return stanza.Name() == kQnIq && stanza.Attr("type") == "set" && stanza.FirstNamed(kQnJingle);
}

void SessionManager::OnIncomingMessage(const buzz::XmlElement& stanza) {
  if (!IsSessionMessage(stanza)) return;
  const std::string& from = stanza.Attr("from");
  const std::string& id = stanza.Attr("id");
  // Every answer goes out through the XMPP library's JID parser.
  if (from.empty() || from.size() > qvjingle::kMaxLibraryJidBytes || id.size() > 256) return;
  JingleMessage message;
  std::string error;
  if (!JingleStanzas::Parse(*stanza.FirstNamed(kQnJingle), &message, &error)) {
    SendError(from, id, "modify", "bad-request", "", error);
    return;
  }
  if (message.action == kActionInitiate) {
    HandleInitiate(from, stanza.Attr("to"), id, message);
    return;
  }
  Session* session = GetSession(message.sid);
  // The whole JID is compared, so with a peer "a@b/phone" a stanza from "a@b/laptop" is refused.
  // An ended session stays in the map until the posted sweep runs, hence the extra check.
  if (!session || session->remote_name() != from || session->ended()) {
    SendError(from, id, "cancel", "item-not-found", "unknown-session", "");
    return;
  }
  HandleSessionAction(session, id, message);
}

// Makes a session for the peer's initiate. Each refusal comes before anything is created, so a
// refused initiate leaves no session behind and no client is told.
void SessionManager::HandleInitiate(const std::string& from, const std::string& to,
                                    const std::string& id,
                                    const JingleMessage& message) {
  if (!message.initiator.empty() && message.initiator != from) {
    SendError(from, id, "modify", "bad-request", "", "initiator is not the sender");
    return;
  }
  if (sessions_.count(message.sid) || sessions_.size() >= kMaxSessions) {
    SendError(from, id, "cancel", "conflict", "", "");
    return;
  }
  if (message.contents.empty() || !message.contents.front().description) {
    SendError(from, id, "modify", "bad-request", "", "initiate without contents");
    return;
  }
  // The first content alone decides which client the session belongs to; the other contents may be
  // of other types, each read by its own client.
  const std::string content_type = message.contents.front().description->Name().Namespace();
  SessionClient* client = GetClient(content_type);
  auto offer = std::make_unique<SessionDescription>();
  std::string error;
  if (!client || !ReadContents(message.contents, offer.get(), &error)) {
    SendError(from, id, "cancel", "feature-not-implemented", "unsupported-info",
              client ? error : "Unknown content type: " + content_type.substr(0, 64));
    return;
  }
  // Acknowledged before the session exists, because the client may answer, reject or send from
  // inside the calls below, and the result should go out ahead of those stanzas.
  SendResult(from, id);
  auto owned = std::make_unique<Session>(this, to, from, message.sid,
                                         content_type, false,
                                         transport_factory_ ? transport_factory_(false) : nullptr);
  Session* session = owned.get();
  sessions_[message.sid] = std::move(owned);
  client->OnSessionCreate(session, true);
  // The client may have destroyed the session in OnSessionCreate. Looking it up by sid and
  // comparing addresses tells this without touching the pointer.
  if (GetSession(message.sid) != session) return;
  session->OnReceivedInitiate(std::move(offer), message.contents);
}

// Runs for a session that has not ended and a sender already matched to it. Each path sends
// exactly one answer, and a result goes out before the session acts on the message.
void SessionManager::HandleSessionAction(Session* session, const std::string& id,
                                         const JingleMessage& message) {
  const std::string from = session->remote_name();
  if (message.action == kActionAccept) {
    // An accept counts once, on the side that sent the initiate. A repeated one finds the state at
    // STATE_RECEIVEDACCEPT or later and is answered as out of order.
    if (!session->initiator() || session->state() != BaseSession::STATE_SENTINITIATE) {
      SendError(from, id, "cancel", "unexpected-request", "out-of-order", "");
      return;
    }
    auto answer = std::make_unique<SessionDescription>();
    std::string error;
    // Read before the answer is chosen: a bad description gets an error and leaves the session
    // waiting in STATE_SENTINITIATE.
    if (!ReadContents(message.contents, answer.get(), &error)) {
      SendError(from, id, "modify", "bad-request", "", error);
      return;
    }
    SendResult(from, id);
    session->OnReceivedAccept(std::move(answer), message.contents);
  } else if (message.action == kActionTerminate) {
    SendResult(from, id);
    session->OnReceivedTerminate(message.reason, message.reason_text);
  } else if (message.action == kActionTransportInfo) {
    SendResult(from, id);
    session->OnReceivedTransportInfo(message.contents);
  } else {
    SendError(from, id, "cancel", "feature-not-implemented", "unsupported-info", "");
  }
}

void SessionManager::OnIncomingResponse(const std::string& id, bool is_error) {
  auto it = pending_iqs_.find(id);
  if (it == pending_iqs_.end()) return;
  // Copied, since erasing the entry would leave a reference dangling. An id is matched once; a
  // second answer with it is ignored.
  const Pending pending = it->second;
  pending_iqs_.erase(it);
  if (!is_error) return;
  Session* session = GetSession(pending.sid);
  LOG(LS_WARNING) << "SessionManager: the peer refused " << pending.action;
  // Only a refused initiate or accept ends the session. A refused terminate is just logged, and
  // transport-info is never recorded here.
  if (session && (pending.action == kActionInitiate || pending.action == kActionAccept))
    session->OnResponseError();
}

bool SessionManager::WriteContents(const SessionDescription& description,
                                   std::vector<JingleContent>* contents, std::string* error) const {
  std::string channel_name;
  for (const ContentInfo& info : description.contents()) {
    // Found in a pass of its own, because the channel name may come after the Common content that
    // carries it. The first non-empty one is used. For example, "audio" of the Common type and
    // "ctrl" of the channel name type give one content "audio", whose description holds an element
    // "ctrl".
    if (info.type == qvjingle::kContentTypeChannelName && channel_name.empty()) channel_name = info.name;
  }
  for (const ContentInfo& info : description.contents()) {
    if (info.type == qvjingle::kContentTypeChannelName) continue;  // carried by the Common content
    JingleContent content;
    content.name = info.name;
    // The transport itself stays empty here; the session sends its details later as
    // transport-info.
    content.has_transport = true;
    if (info.type == qvjingle::kContentTypeCommon) {
      auto element = std::make_shared<buzz::XmlElement>(
          buzz::QName(qvjingle::kContentTypeCommon, "description"));
      if (!channel_name.empty()) {
        if (!IsPlainName(channel_name)) {
          *error = "Bad channel name: " + channel_name.substr(0, 64);
          return false;
        }
        element->AddElement(new buzz::XmlElement(buzz::QName(qvjingle::kContentTypeCommon, channel_name)));
      }
      content.description = element;
    } else {
      SessionClient* client = GetClient(info.type);
      if (!client || !info.description) {
        *error = "No client for content type: " + info.type;
        return false;
      }
      std::unique_ptr<buzz::XmlElement> element;
      WriteError write_error;
      if (!client->IsWritable(PROTOCOL_JINGLE, *info.description) ||
          !client->WriteContent(PROTOCOL_JINGLE, *info.description, &element, &write_error) ||
          !element) {
        *error = write_error.text;
        return false;
      }
      content.description = std::shared_ptr<const buzz::XmlElement>(element.release());
    }
    contents->push_back(std::move(content));
  }
  return true;
}

// Turns received contents into a description, stopping at the first one that fails. The
// description may then be partly filled, so callers drop it on false.
bool SessionManager::ReadContents(const std::vector<JingleContent>& contents,
                                  SessionDescription* description, std::string* error) const {
  for (const JingleContent& content : contents) {
    if (!content.description) {
      *error = "content without a description: " + content.name;
      return false;
    }
    const std::string& ns = content.description->Name().Namespace();
    SessionClient* client = GetClient(ns);
    // The namespace comes from the peer and goes back in the error text, so it is cut to 64
    // characters.
    if (!client) {
      *error = "Unknown content type: " + ns.substr(0, 64);
      return false;
    }
    if (ns == qvjingle::kContentTypeCommon) {
      // One Common content can stand for several contents, with names and types chosen by the
      // client, so the received content's own name is not used. An empty result adds nothing and
      // is not an error.
      auto request = client->CreateOfferFromRequest(*content.description);
      for (const ContentInfo& info : request->contents())
        description->AddContent(info.name, info.type, info.description);
      continue;
    }
    std::unique_ptr<ContentDescription> parsed;
    ParseError parse_error;
    if (!client->ParseContent(PROTOCOL_JINGLE, *content.description, &parsed, &parse_error) ||
        !parsed) {
      *error = parse_error.text;
      return false;
    }
    description->AddContent(content.name, ns, std::shared_ptr<const ContentDescription>(parsed.release()));
  }
  return true;
}

// False means only that there is no peer to address. True does not mean delivered, as the stanza
// may still be waiting in queued_.
bool SessionManager::SendAction(Session* session, const JingleMessage& message) {
  if (session->remote_name().empty()) return false;
  const std::string id = NewIqId();
  if (message.action != kActionTransportInfo) {
    // At the limit the first entry in the map's order gives way, and a later refusal of that
    // request is then ignored.
    if (pending_iqs_.size() >= kMaxPendingIqs) pending_iqs_.erase(pending_iqs_.begin());
    // Recorded before sending, so an answer that arrives during Send is already matched.
    pending_iqs_[id] = Pending{session->id(), message.action};
  }
  Send(JingleStanzas::WrapInIq(session->remote_name(), id, JingleStanzas::Write(message)));
  return true;
}

void SessionManager::SendResult(const std::string& to, const std::string& id) {
  auto iq = std::make_unique<buzz::XmlElement>(kQnIq);
  iq->SetAttr("to", to);
  iq->SetAttr("type", "result");
  iq->SetAttr("id", id);
  Send(std::move(iq));
}

// Builds the error answer, with the general condition first, then the optional text and the
// optional Jingle condition. An unknown sid, for instance, gives type "cancel" with
// "item-not-found" and "unknown-session".
void SessionManager::SendError(const std::string& to, const std::string& id,
                               const std::string& type, const std::string& condition,
                               const std::string& jingle_condition, const std::string& text) {
  auto iq = std::make_unique<buzz::XmlElement>(kQnIq);
  iq->SetAttr("to", to);
  iq->SetAttr("type", "error");
  iq->SetAttr("id", id);
  auto* error = new buzz::XmlElement(buzz::QName(kNsClient, "error"));
  error->SetAttr("type", type);
  error->AddElement(new buzz::XmlElement(buzz::QName(kNsStanzas, condition)));
  if (!text.empty()) {
    auto* text_element = new buzz::XmlElement(buzz::QName(kNsStanzas, "text"));
    text_element->SetBodyText(text);
    error->AddElement(text_element);
  }
  if (!jingle_condition.empty())
    error->AddElement(new buzz::XmlElement(buzz::QName(kNsJingleErrors, jingle_condition)));
  iq->AddElement(error);
  Send(std::move(iq));
}

void SessionManager::Send(std::unique_ptr<buzz::XmlElement> stanza) {
  if (!signaling_ready_) {
    // Queued before the signal, so if a listener calls OnSignalingReady at once this stanza goes
    // out with the rest.
    queued_.push_back(std::move(stanza));
    SignalRequestSignaling();
    return;
  }
  // Listeners only borrow the stanza; it is freed when this function returns.
  SignalOutgoingMessage(this, stanza.get());
}

void SessionManager::OnSignalingReady() {
  signaling_ready_ = true;
  std::vector<std::unique_ptr<buzz::XmlElement>> queued;
  // Swapped out, so the vector being walked cannot change if a listener sends something more. The
  // ready flag is already set, and such stanzas skip the queue.
  queued.swap(queued_);
  for (auto& stanza : queued) SignalOutgoingMessage(this, stanza.get());
}

// The counter keeps ids distinct within this manager: if next_iq_ is 4, the next id ends in "-5".
std::string SessionManager::NewIqId() { return "qvj-" + iq_prefix_ + "-" + std::to_string(++next_iq_); }

// Posted because the callers are methods of the session itself, which must not be deleted while
// they run. The session is not named in the message: the sweep goes by ended(), so the final state
// must be set before this call. Extra messages do no harm, as they find nothing left to destroy.
void SessionManager::ScheduleDestroy(Session* /*session*/) {
  if (signaling_thread_) signaling_thread_->Post(this, kMsgDestroyEnded);
}

void SessionManager::OnMessage(talk_base::Message* msg) {
  if (msg->message_id == kMsgDestroyEnded) DestroyEndedSessions();
}

void SessionManager::DestroyEndedSessions() {
  // Collected first, because DestroySession erases from sessions_ and would invalidate the loop
  // over it.
  std::vector<Session*> ended;
  for (const auto& [sid, session] : sessions_) {
    if (session->ended()) ended.push_back(session.get());
  }
  for (Session* session : ended) DestroySession(session);
}

}  // namespace cricket
