#ifndef QVPLAYER_JINGLEDOMAIN_QVJINGLEMEDIASESSION_H_
#define QVPLAYER_JINGLEDOMAIN_QVJINGLEMEDIASESSION_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/session/Session.h"
#include "base/MessageHandler.h"
#include "base/sigslot.h"

namespace cricket {

class SessionDescription;
}  // namespace cricket

namespace qvjingle {

class ChannelReadiness;
class ControlChannel;
class ControlMediaChannel;
class QVJingleSessionManager;
class QVJingleStreamHub;
class SoundChannel;
class VideoChannel;

// One peer's call: the Jingle sessions with that peer, the channels of
// every content they carry (made through the session client's channel
// manager with the call's stream hub as engine), and the readiness of
// those channels for the threads that wait for them.
//
// Threads: everything runs on the signalling thread (the session client's)
// but WaitChannelsReady, which runs on the caller's; the readiness slots
// come on the worker thread and only touch the readiness and the tracked
// channels, under the call's lock. The call destroys itself through its
// session client (message 1) on the signalling thread once its last
// session is gone.
class QVJingleMediaSession : public talk_base::MessageHandler, public sigslot::has_slots<> {
 public:
  enum { kMsgCheckForDestroy = 1 };
  static constexpr std::chrono::milliseconds kReadyTimeout{50000};
  // How long TerminateAll waits for the hub to give up its channels.
  static constexpr std::chrono::milliseconds kEmptyHubTimeout{10000};

  QVJingleMediaSession(QVJingleSessionManager* session_client, bool incoming);
  ~QVJingleMediaSession() override;
  QVJingleMediaSession(const QVJingleMediaSession&) = delete;
  QVJingleMediaSession& operator=(const QVJingleMediaSession&) = delete;

  // A content type "Common session:NAME" names the channel NAME; splits it.
  static void SplitContentType(const std::string& content_type, std::string* type,
                               std::string* channel_name);

  // Outgoing: a session to `remote_jid` with the call's offer; null when
  // none could be made.
  cricket::Session* InitiateSession(const std::string& remote_jid, const std::string& content_type);
  // A received initiate admitted for this call.
  void IncomingSession(cricket::Session* session, const cricket::SessionDescription* offer);
  void AcceptSession(cricket::Session* session);
  void TerminateSession(cricket::Session* session);
  // Ends every session and lets their channels go; false when the hub
  // still held channels after kEmptyHubTimeout.
  bool TerminateAll();
  void RemoveSession(cricket::Session* session);
  void EnableChannels(bool enable);

  bool WaitChannelsReady(const std::string& jid, int mask,
                         std::chrono::milliseconds timeout = kReadyTimeout);
  // For a waiter that must not hold the call itself across its wait.
  std::shared_ptr<ChannelReadiness> readiness() const { return readiness_; }

  uint32_t GetId() const { return id_; }
  bool incoming() const { return incoming_; }
  const std::string& remote_jid() const { return remote_jid_; }
  void set_remote_jid(const std::string& jid) { remote_jid_ = jid; }
  QVJingleStreamHub* hub() const { return hub_; }
  const std::vector<cricket::Session*>& sessions() const { return sessions_; }
  bool HasSession(const cricket::Session* session) const;

  void OnMessage(talk_base::Message* msg) override;

  sigslot::signal2<QVJingleMediaSession*, cricket::Session*> SignalAddSession;
  sigslot::signal2<QVJingleMediaSession*, cricket::Session*> SignalRemoveSession;
  sigslot::signal3<QVJingleMediaSession*, cricket::Session*, cricket::BaseSession::State>
      SignalSessionState;
  sigslot::signal3<QVJingleMediaSession*, cricket::Session*, cricket::Session::Error>
      SignalSessionError;
  sigslot::signal3<QVJingleMediaSession*, cricket::Session*, const std::string&>
      SignalReceivedTerminateReason;

  // Worker thread.
  void OnSoundChannelWritableState(SoundChannel* channel);
  void OnControlChannelWritableState(ControlChannel* channel);

 protected:
  // The call's hub, with one reference for the call; by its facility name
  // unless a test makes another.
  virtual QVJingleStreamHub* MakeHub(bool sender);

 private:
  struct SessionChannels {
    SoundChannel* sound = nullptr;
    VideoChannel* video = nullptr;
    std::vector<VideoChannel*> replaced_video;  // a "video" that "pvideo" replaced
    std::vector<ControlChannel*> reliable;      // "control", "rvideo", "data"
    // Their media channels, one reference each: a channel whose stream
    // ended is deleted by the hub only once its streams let go, and its
    // connection must end with the session all the same.
    std::vector<ControlMediaChannel*> reliable_media;
  };

  bool EnsureHub(bool sender);
  // `remote_jid`: the peer, which an outgoing session knows only once
  // initiated.
  bool CreateSessionChannels(cricket::Session* session, const cricket::SessionDescription* offer,
                             const std::string& remote_jid);
  // The reliable channel `channel_name` of the session's content
  // `content_name`.
  ControlChannel* CreateReliable(cricket::Session* session, const std::string& content_name,
                                 const std::string& channel_name, SessionChannels* made);
  void DestroyChannels(SessionChannels* channels);
  void StartReliableChannels(cricket::Session* session);
  void OnSessionState(cricket::BaseSession* session, cricket::BaseSession::State state);
  void OnSessionError(cricket::Session* session, cricket::Session::Error error);
  void OnReceivedTerminateReason(cricket::Session* session, const std::string& reason);

  QVJingleSessionManager* const session_client_;
  const uint32_t id_;
  const bool incoming_;
  std::string remote_jid_;
  std::vector<cricket::Session*> sessions_;
  std::map<std::string, SessionChannels> channels_;  // by session id
  QVJingleStreamHub* hub_ = nullptr;
  const std::shared_ptr<ChannelReadiness> readiness_;

  std::mutex lock_;  // guards the tracked channels, read on the worker
  SoundChannel* tracked_sound_ = nullptr;
  ControlChannel* tracked_control_ = nullptr;
  ControlChannel* tracked_rvideo_ = nullptr;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_QVJINGLEMEDIASESSION_H_
