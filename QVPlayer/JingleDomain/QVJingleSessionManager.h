#ifndef QVPLAYER_JINGLEDOMAIN_QVJINGLESESSIONMANAGER_H_
#define QVPLAYER_JINGLEDOMAIN_QVJINGLESESSIONMANAGER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "QVPlayer/JingleDomain/session/BaseSession.h"
#include "QVPlayer/JingleDomain/session/SessionClient.h"
#include "base/sigslot.h"

namespace cricket {
class Session;
class SessionManager;
}  // namespace cricket

namespace qvjingle {

class ChannelManager;
class MediaEngine;
class QVJingleMediaSession;

// Who hears of admitted sessions (the peer service): by then the session
// has joined the current media session, and the listener accepts it.
//
// Threads: the signalling thread.
class AdmissionListener {
 public:
  virtual ~AdmissionListener() = default;
  // A received initiate was admitted: the peer is `session`'s remote JID.
  virtual void OnSessionAdmitted(cricket::Session* session,
                                 const cricket::SessionDescription* offer) = 0;
  // An admitted session is about to be destroyed.
  virtual void OnAdmittedSessionDestroyed(cricket::Session* session) = 0;
};

// This system's client of the session layer: it registers the call's
// content types, reads and writes their descriptions, builds the call's
// offers and answers, and admits received sessions from one peer at a
// time. Only the account's own clients whose resource begins with
// "peermedia" are admitted, never this client itself; anyone else, and a
// second peer while one is admitted, is refused with "Other client
// occuppied".
//
// Threads: made, used and destroyed on the session manager's signalling
// thread; every call and signal comes there.
class QVJingleSessionManager : public cricket::SessionClient, public sigslot::has_slots<> {
 public:
  static constexpr const char* kRejectReason = "Other client occuppied";

  // Registers the five content types with `session_manager` (not owned;
  // it must outlive this manager). With `engine` (owned from here on), a
  // channel manager over it and the session manager's worker is made and
  // initialised for the calls' channels.
  QVJingleSessionManager(const std::string& local_jid, cricket::SessionManager* session_manager,
                         MediaEngine* engine = nullptr);
  ~QVJingleSessionManager() override;

  bool ParseContent(cricket::SignalingProtocol protocol, const buzz::XmlElement& element,
                    std::unique_ptr<cricket::ContentDescription>* content,
                    cricket::ParseError* error) override;
  bool IsWritable(cricket::SignalingProtocol protocol,
                  const cricket::ContentDescription& content) override;
  bool WriteContent(cricket::SignalingProtocol protocol, const cricket::ContentDescription& content,
                    std::unique_ptr<buzz::XmlElement>* element,
                    cricket::WriteError* error) override;
  void OnSessionCreate(cricket::Session* session, bool received_initiate) override;
  void OnSessionDestroy(cricket::Session* session) override;
  std::unique_ptr<cricket::SessionDescription> CreateOfferFromRequest(
      const buzz::XmlElement& request) override;

  // The offer and answer of a call (the session type argument of the
  // original is not used, so it is not here).
  std::unique_ptr<cricket::SessionDescription> CreateCallOffer(bool with_video,
                                                               const std::string& channel_name);
  std::unique_ptr<cricket::SessionDescription> CreateAnswer(const cricket::SessionDescription* offer);

  // A new outgoing session of `content_type` from the local JID.
  cricket::Session* CreateSession(const std::string& content_type);
  // The same, recorded as `media_session`'s: its destruction reaches it.
  cricket::Session* CreateSession(QVJingleMediaSession* media_session,
                                  const std::string& content_type);

  // The calls. Media sessions are owned here, by id.
  QVJingleMediaSession* CreateMediaSession(bool incoming);
  QVJingleMediaSession* FindMediaSession(uint32_t id) const;
  // Lets the peer go as well: the next initiator is admitted afresh.
  void DestroyMediaSession(QVJingleMediaSession* media_session);
  void EnableMediaSession(QVJingleMediaSession* media_session);
  QVJingleMediaSession* current_media_session() const { return current_; }
  size_t media_session_count() const { return media_sessions_.size(); }

  void SetAdmissionListener(AdmissionListener* listener) { listener_ = listener; }
  // The admitted peer is let go (its call ended): the next initiator is
  // admitted afresh. Also done when its last admitted session is destroyed.
  void ReleasePeer();
  const std::string& peer_jid() const { return peer_jid_; }
  const std::string& local_jid() const { return local_jid_; }
  cricket::SessionManager* session_manager() const { return session_manager_; }
  ChannelManager* channel_manager() const { return channel_manager_.get(); }

  // Every session of this client's types that is about to be destroyed,
  // admitted or not (the outgoing calls' sessions among them).
  sigslot::signal1<cricket::Session*> SignalSessionDestroy;
  sigslot::signal1<QVJingleMediaSession*> SignalMediaSessionCreate;
  sigslot::signal1<QVJingleMediaSession*> SignalMediaSessionDestroy;

 private:
  void OnSessionState(cricket::BaseSession* session, cricket::BaseSession::State state);
  void Admit(cricket::Session* session);
  bool IsOwnPeer(const std::string& jid) const;

  const std::string local_jid_;
  cricket::SessionManager* const session_manager_;
  std::unique_ptr<ChannelManager> channel_manager_;
  std::string peer_jid_;  // empty while nobody is admitted
  AdmissionListener* listener_ = nullptr;
  std::set<std::string> admitted_;  // session ids handed to the listener
  std::map<uint32_t, std::unique_ptr<QVJingleMediaSession>> media_sessions_;
  std::map<std::string, QVJingleMediaSession*> media_by_session_;  // by library session id
  QVJingleMediaSession* current_ = nullptr;  // where admitted sessions go; not a second owner
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_QVJINGLESESSIONMANAGER_H_
