/*
 * Joins the session layer to the media calls: it converts content descriptions to and from XML,
 * decides which received sessions are let in, and groups them into media sessions. A received
 * session goes from OnSessionCreate through OnSessionState to Admit, which checks the initiator,
 * holds the place in peer_jid_ and passes the session to current_. Outgoing sessions may be
 * recorded in media_by_session_ but never enter admitted_. OnSessionDestroy undoes both records,
 * and the peer is let go with its last admitted session.
 */
#include "QVPlayer/JingleDomain/QVJingleSessionManager.h"

#include <gloox/jid.h>

#include "QVPlayer/JingleDomain/descriptions/CallDescriptions.h"
#include "QVPlayer/JingleDomain/channels/ChannelManager.h"
#include "QVPlayer/JingleDomain/descriptions/ContentDescriptionXml.h"
#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/QVJingleMediaSession.h"
#include "QVPlayer/JingleDomain/QVJinglePeerTracer.h"
#include "QVPlayer/JingleDomain/session/Session.h"
#include "QVPlayer/JingleDomain/session/SessionManager.h"
#include "base/LogMessage.h"
#include "base/xml/XmlElement.h"

namespace qvjingle {

namespace {

// Registered in this order, unregistered in the reverse one.
const char* const kContentTypes[] = {kContentTypeCommon, kContentTypeRtp, kContentTypeDc,
                                     kContentTypeRv, kContentTypePv};

}  // namespace

QVJingleSessionManager::QVJingleSessionManager(const std::string& local_jid,
                                               cricket::SessionManager* session_manager,
                                               MediaEngine* engine)
    : local_jid_(local_jid), session_manager_(session_manager) {
  // Without an engine channel_manager_ stays null, and descriptions and admission still work.
  if (engine) {
    channel_manager_ = std::make_unique<ChannelManager>(engine, session_manager_->worker_thread());
  }
  for (const char* type : kContentTypes) session_manager_->AddClient(type, this);
  if (channel_manager_) channel_manager_->Init();
}

// Calls end first, while the channel manager and the client registrations still exist. The loop
// takes begin() afresh each round because DestroyMediaSession erases the entry it was given.
QVJingleSessionManager::~QVJingleSessionManager() {
  while (!media_sessions_.empty()) DestroyMediaSession(media_sessions_.begin()->second.get());
  channel_manager_.reset();
  for (auto it = std::rbegin(kContentTypes); it != std::rend(kContentTypes); ++it)
    session_manager_->RemoveClient(*it);
}

bool QVJingleSessionManager::ParseContent(cricket::SignalingProtocol protocol,
                                          const buzz::XmlElement& element,
                                          std::unique_ptr<cricket::ContentDescription>* content,
                                          cricket::ParseError* error) {
  std::unique_ptr<MediaContentDescription> parsed =
      ContentDescriptionXml::Parse(protocol, element, error);
  // *content is replaced only after a successful parse, so a failure leaves the caller's pointer
  // as it was.
  if (!parsed) return false;
  *content = std::move(parsed);
  return true;
}

bool QVJingleSessionManager::IsWritable(cricket::SignalingProtocol /*protocol*/,
                                        const cricket::ContentDescription& /*content*/) {
  return true;
}

bool QVJingleSessionManager::WriteContent(cricket::SignalingProtocol protocol,
                                          const cricket::ContentDescription& content,
                                          std::unique_ptr<buzz::XmlElement>* element,
                                          cricket::WriteError* error) {
  // The session layer passes the base type, so the cast sorts out descriptions that are not a
  // call's before the XML writer sees them.
  const auto* media = dynamic_cast<const MediaContentDescription*>(&content);
  if (!media) {
    if (error) error->text = "Unknown content type: not a call's description";
    return false;
  }
  *element = ContentDescriptionXml::Write(protocol, *media, error);
  // Unlike in ParseContent, the output has been overwritten by now even on failure, with null.
  return *element != nullptr;
}

std::unique_ptr<cricket::SessionDescription> QVJingleSessionManager::CreateOfferFromRequest(
    const buzz::XmlElement& request) {
  return CallDescriptions::CreateOfferFromRequest(request);
}

std::unique_ptr<cricket::SessionDescription> QVJingleSessionManager::CreateCallOffer(
    bool with_video, const std::string& channel_name) {
  return CallDescriptions::CreateCallOffer(with_video, channel_name);
}

std::unique_ptr<cricket::SessionDescription> QVJingleSessionManager::CreateAnswer(
    const cricket::SessionDescription* offer) {
  return CallDescriptions::CreateAnswer(offer);
}

cricket::Session* QVJingleSessionManager::CreateSession(const std::string& content_type) {
  return session_manager_->CreateSession(local_jid_, content_type);
}

cricket::Session* QVJingleSessionManager::CreateSession(QVJingleMediaSession* media_session,
                                                       const std::string& content_type) {
  cricket::Session* session = CreateSession(content_type);
  // The record lets OnSessionDestroy find the media session later. When no session could be made,
  // null is returned and nothing is recorded.
  if (session) media_by_session_[session->id()] = media_session;
  return session;
}

QVJingleMediaSession* QVJingleSessionManager::CreateMediaSession(bool incoming) {
  auto made = std::make_unique<QVJingleMediaSession>(this, incoming);
  QVJingleMediaSession* media_session = made.get();
  // Stored before the signal, so a slot can already look the call up with FindMediaSession. For an
  // incoming call, Admit sets current_ and the remote JID only after this method returns, so slots
  // see neither.
  media_sessions_[media_session->GetId()] = std::move(made);
  SignalMediaSessionCreate(media_session);
  return media_session;
}

QVJingleMediaSession* QVJingleSessionManager::FindMediaSession(uint32_t id) const {
  auto it = media_sessions_.find(id);
  return it == media_sessions_.end() ? nullptr : it->second.get();
}

void QVJingleSessionManager::DestroyMediaSession(QVJingleMediaSession* media_session) {
  auto it = media_sessions_.find(media_session->GetId());
  // A media session that is not in the map is ignored. Its id is read before that check, so the
  // pointer must still point to a live object.
  if (it == media_sessions_.end() || it->second.get() != media_session) return;
  ReleasePeer();
  SignalMediaSessionDestroy(media_session);
  if (current_ == media_session) current_ = nullptr;
  // Ownership moves to a local, and the maps and current_ let go of the call before its destructor
  // runs at the end. A callback arriving during the destruction then finds no entry leading to the
  // dying object. The ids in admitted_ stay until OnSessionDestroy removes them.
  std::unique_ptr<QVJingleMediaSession> owned = std::move(it->second);
  media_sessions_.erase(it);
  // Several session ids can lead to the same call, so the whole map is searched.
  for (auto entry = media_by_session_.begin(); entry != media_by_session_.end();) {
    entry = entry->second == media_session ? media_by_session_.erase(entry) : std::next(entry);
  }
  owned.reset();
}

void QVJingleSessionManager::EnableMediaSession(QVJingleMediaSession* media_session) {
  if (media_session) media_session->EnableChannels(true);
}

void QVJingleSessionManager::OnSessionCreate(cricket::Session* session, bool received_initiate) {
  // Only received sessions are followed; an outgoing one never reaches Admit.
  if (received_initiate) session->SignalState.connect(this, &QVJingleSessionManager::OnSessionState);
}

void QVJingleSessionManager::OnSessionDestroy(cricket::Session* session) {
  // Raised first, while the session is still recorded in the maps.
  SignalSessionDestroy(session);
  auto media = media_by_session_.find(session->id());
  if (media != media_by_session_.end()) {
    QVJingleMediaSession* media_session = media->second;
    media_by_session_.erase(media);
    media_session->RemoveSession(session);
  }
  // Outgoing and refused sessions have no id here and stop at this line, so they cannot release
  // the peer. With sessions A and B admitted, destroying A leaves B in the set and the peer in
  // place; destroying B empties it and the peer is let go.
  if (!admitted_.erase(session->id())) return;
  if (listener_) listener_->OnAdmittedSessionDestroyed(session);
  if (!admitted_.empty()) return;
  ReleasePeer();
  // A call whose sessions never joined it (their channels failed) would
  // otherwise stay current for the next peer.
  if (current_ && current_->sessions().empty()) DestroyMediaSession(current_);
}

void QVJingleSessionManager::ReleasePeer() { peer_jid_.clear(); }

void QVJingleSessionManager::OnSessionState(cricket::BaseSession* session,
                                            cricket::BaseSession::State state) {
  // The cast holds because this slot is connected in OnSessionCreate only, to a cricket::Session.
  if (state == cricket::BaseSession::STATE_RECEIVEDINITIATE)
    Admit(static_cast<cricket::Session*>(session));
}

bool QVJingleSessionManager::IsOwnPeer(const std::string& jid) const {
  // The local JID serves twice: its bare part names the account, its full form is the client to
  // exclude. If this client's resource is peermedia1, then peermedia2 of the same account passes
  // and peermedia1 does not.
  return QVJinglePeerTracer::IsPeer(jid, local_jid_, local_jid_);
}

void QVJingleSessionManager::Admit(cricket::Session* session) {
  const std::string& initiator = session->remote_name();
  if (!IsOwnPeer(initiator)) {
    LOG(LS_WARNING) << "Admit: refused a session from another account or client";
    session->Reject(kRejectReason);
    return;
  }
  if (peer_jid_.empty()) {
    // The place is free, so this initiator takes it. Later sessions must come from the same full
    // JID, compared in gloox's parsed form: with peermedia1 admitted, another session from it
    // joins, while one from peermedia2 is rejected.
    peer_jid_ = initiator;
  } else if (gloox::JID(peer_jid_) != gloox::JID(initiator)) {
    session->Reject(kRejectReason);
    return;
  }
  admitted_.insert(session->id());
  // The peer's first session opens the call, and its further sessions join the same one while it
  // stays current.
  if (!current_) {
    current_ = CreateMediaSession(true);
    current_->set_remote_jid(peer_jid_);
  }
  media_by_session_[session->id()] = current_;
  current_->IncomingSession(session, session->remote_description());
  if (listener_) listener_->OnSessionAdmitted(session, session->remote_description());
}

}  // namespace qvjingle
