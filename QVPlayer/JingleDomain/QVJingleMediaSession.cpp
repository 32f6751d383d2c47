/*
 * Runs one peer's call: makes the channels that a session's offer asks for, tracks when they
 * become ready, and takes them down with the session. Outgoing and incoming sessions both make the
 * hub first, then the channels, and only a session whose channels were all made is listed.
 * Reliable channels start at once for an incoming session and on the peer's accept for an outgoing
 * one. Removing a session posts a check that ends the call once none is left.
 */
#include "QVPlayer/JingleDomain/QVJingleMediaSession.h"

#include <algorithm>

#include "QVPlayer/JingleDomain/descriptions/CallDescriptions.h"
#include "QVPlayer/JingleDomain/channels/ChannelManager.h"
#include "QVPlayer/JingleDomain/ChannelReadiness.h"
#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/channels/ControlChannel.h"
#include "QVPlayer/JingleDomain/channels/ControlMediaChannel.h"
#include "QVPlayer/JingleDomain/JingleStreamHubFactory.h"
#include "QVPlayer/JingleDomain/QVJingleSessionManager.h"
#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"
#include "QVPlayer/JingleDomain/channels/SoundChannel.h"
#include "QVPlayer/JingleDomain/channels/VideoChannel.h"
#include "QVPlayer/JingleDomain/session/SessionManager.h"
#include "QVPlayer/QVStreamHub.h"
#include "base/LogMessage.h"
#include "base/RandomIds.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"

namespace qvjingle {

namespace {
const char kDataChannelName[] = "data";
}  // namespace

QVJingleMediaSession::QVJingleMediaSession(QVJingleSessionManager* session_client, bool incoming)
    : session_client_(session_client),
      id_(talk_base::RandomIds::CreateRandomNonZeroId()),
      incoming_(incoming),
      readiness_(std::make_shared<ChannelReadiness>()) {}

// RemoveSession takes the front entry off the list, so the loop ends; it comes before
// DestroySession because it still uses the session's signals and id.
QVJingleMediaSession::~QVJingleMediaSession() {
  while (!sessions_.empty()) {
    cricket::Session* session = sessions_.front();
    RemoveSession(session);
    if (session_client_->session_manager()) session_client_->session_manager()->DestroySession(session);
  }
  // Each RemoveSession above posted a check to this object; left in the queue, it would be
  // delivered to freed memory.
  if (talk_base::Thread* current = talk_base::Thread::Current()) current->Clear(this);
  readiness_->Close();
  if (hub_) hub_->ReleaseRef();
}

void QVJingleMediaSession::SplitContentType(const std::string& content_type, std::string* type,
                                            std::string* channel_name) {
  *type = content_type;
  channel_name->clear();
  // The kind may stand anywhere in the text, and the name is what follows the first colon: "Common
  // session:a:b" gives the name "a:b", "Common session" an empty one. Other text is returned whole
  // as the type, with an empty name.
  if (content_type.find(kContentTypeCommon) == std::string::npos) return;
  const size_t colon = content_type.find(':');
  if (colon != std::string::npos) *channel_name = content_type.substr(colon + 1);
  *type = kContentTypeCommon;
}

QVJingleStreamHub* QVJingleMediaSession::MakeHub(bool /*sender*/) {
  void* made = FacilityRegistry::Instance()->Create(JingleStreamHubFactory::kFacilityName);
  // The registry returns a void pointer, so the cast must first name the type the factory handed
  // over, QVStreamHub, and only then go down to the derived hub; a direct cast could give a wrong
  // address.
  return made ? static_cast<QVJingleStreamHub*>(static_cast<QVStreamHub*>(made)) : nullptr;
}

// The hub is made once and serves every session of the call, so the session that first gets one
// sets its direction. Callers ignore a failure here, as CreateSessionChannels refuses to work
// without a hub.
bool QVJingleMediaSession::EnsureHub(bool sender) {
  if (hub_) return true;
  hub_ = MakeHub(sender);
  if (!hub_) {
    LOG(LS_ERROR) << "Media session: no stream hub";
    return false;
  }
  hub_->Init(sender);
  hub_->AddRef();
  return true;
}

cricket::Session* QVJingleMediaSession::InitiateSession(const std::string& remote_jid,
                                                        const std::string& content_type) {
  std::string type, channel_name;
  SplitContentType(content_type, &type, &channel_name);
  EnsureHub(false);
  std::unique_ptr<cricket::SessionDescription> offer =
      session_client_->CreateCallOffer(incoming_, channel_name);
  cricket::Session* session = session_client_->CreateSession(this, kContentTypeRtp);
  if (!session) return nullptr;
  CreateSessionChannels(session, offer.get(), remote_jid);
  // Initiated even when its channels failed: the peer hears of the call,
  // and the readiness waits time out.
  session->Initiate(remote_jid, std::move(offer));
  return session;
}

void QVJingleMediaSession::IncomingSession(cricket::Session* session,
                                           const cricket::SessionDescription* offer) {
  EnsureHub(true);
  if (CreateSessionChannels(session, offer, session->remote_name())) StartReliableChannels(session);
  SignalSessionState(this, session, cricket::BaseSession::STATE_RECEIVEDINITIATE);
}

ControlChannel* QVJingleMediaSession::CreateReliable(cricket::Session* session,
                                                     const std::string& content_name,
                                                     const std::string& channel_name,
                                                     SessionChannels* made) {
  ControlChannel* channel =
      session_client_->channel_manager()->CreateControlChannel(session, content_name, hub_, channel_name);
  if (!channel) return nullptr;
  made->reliable.push_back(channel);
  if (ControlMediaChannel* media = channel->media_channel()) {
    // Keeps the media channel alive past DestroyControlChannel; DestroyChannels gives the
    // reference back.
    media->AddRef();
    made->reliable_media.push_back(media);
  }
  return channel;
}

// Works through the offer's contents in a fixed order, sound before video because the video
// channel is given the sound channel, and the first failure skips the rest. Nothing is tracked,
// connected or listed until all are made, so undoing a failure only means destroying what was
// collected.
bool QVJingleMediaSession::CreateSessionChannels(cricket::Session* session,
                                                 const cricket::SessionDescription* offer,
                                                 const std::string& remote_jid) {
  ChannelManager* manager = session_client_->channel_manager();
  if (!manager || !hub_) {
    LOG(LS_ERROR) << "Media session: no channel manager or hub for the channels";
    return false;
  }
  SessionChannels made;
  bool ok = true;
  if (const cricket::ContentInfo* audio = CallDescriptions::FirstAudioContent(offer)) {
    made.sound = manager->CreateSoundChannel(session, audio->name, false, hub_);
    ok = ok && made.sound;
  }
  if (ok) {
    if (const cricket::ContentInfo* video = CallDescriptions::FirstVideoContent(offer)) {
      made.video = manager->CreateVideoChannel(session, video->name, true, made.sound, hub_);
      ok = made.video != nullptr;
    }
  }
  ControlChannel* control = nullptr;
  ControlChannel* rvideo = nullptr;
  if (ok && CallDescriptions::FirstControlContent(offer)) {
    control = CreateReliable(session, kContentNameControl, kContentNameControl, &made);
    ok = control != nullptr;
  }
  if (ok && CallDescriptions::FirstRVideoContent(offer)) {
    rvideo = CreateReliable(session, kContentNameRVideo, kContentNameRVideo, &made);
    ok = rvideo != nullptr;
  }
  if (ok && CallDescriptions::FirstPVideoContent(offer)) {
    VideoChannel* pvideo = manager->CreateVideoChannel(session, kContentNamePVideo, true, nullptr, hub_);
    // With both contents in the offer, the plain video channel moves to replaced_video and pvideo
    // takes its place: EnableChannels then reaches only pvideo, while DestroyChannels still finds
    // both. If pvideo fails, the earlier channel stays in made.video and is destroyed with the
    // rest.
    if (pvideo && made.video) made.replaced_video.push_back(made.video);
    if (pvideo) made.video = pvideo;
    ok = pvideo != nullptr;
  }
  // The common content's reliable channel is "data"; on the wire its
  // transport is the content's, named as the offer names it.
  if (ok) {
    if (const cricket::ContentInfo* common = CallDescriptions::FirstCommonContent(offer))
      ok = CreateReliable(session, common->name, kDataChannelName, &made) != nullptr;
  }
  if (!ok) {
    // What was made would otherwise stay with the channel manager for good.
    LOG(LS_ERROR) << "Media session: a channel could not be made; the session is not added";
    DestroyChannels(&made);
    return false;
  }

  {
    // Set before the signals are connected, since a slot drops a report from a channel that is not
    // tracked. A session without one of these kinds leaves the tracked channel of an earlier
    // session in place.
    std::lock_guard<std::mutex> lock(lock_);
    if (made.sound) tracked_sound_ = made.sound;
    if (control) tracked_control_ = control;
    if (rvideo) tracked_rvideo_ = rvideo;
  }
  if (made.sound) made.sound->SignalReady.connect(this, &QVJingleMediaSession::OnSoundChannelWritableState);
  if (control) control->SignalWritableState.connect(this, &QVJingleMediaSession::OnControlChannelWritableState);
  if (rvideo) rvideo->SignalWritableState.connect(this, &QVJingleMediaSession::OnControlChannelWritableState);
  if (made.sound || control || rvideo) readiness_->SetJid(remote_jid);
  channels_[session->id()] = std::move(made);

  sessions_.push_back(session);
  session->SignalState.connect(this, &QVJingleMediaSession::OnSessionState);
  session->SignalError.connect(this, &QVJingleMediaSession::OnSessionError);
  session->SignalReceivedTerminateReason.connect(this, &QVJingleMediaSession::OnReceivedTerminateReason);
  SignalAddSession(this, session);
  return true;
}

// The order matters: channels are untracked first, so that a late report from the worker thread
// matches nothing; video goes before sound, since it was made with the sound channel; the media
// references go after the control channels, which are destroyed while those still hold. Resetting
// the struct leaves a second call nothing to do.
void QVJingleMediaSession::DestroyChannels(SessionChannels* channels) {
  ChannelManager* manager = session_client_->channel_manager();
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (tracked_sound_ == channels->sound) tracked_sound_ = nullptr;
    for (ControlChannel* reliable : channels->reliable) {
      if (tracked_control_ == reliable) tracked_control_ = nullptr;
      if (tracked_rvideo_ == reliable) tracked_rvideo_ = nullptr;
    }
  }
  if (channels->video) manager->DestroyVideoChannel(channels->video);
  for (VideoChannel* video : channels->replaced_video) manager->DestroyVideoChannel(video);
  // Streams may keep a media channel past the session; its connection over
  // the session's transport must end now.
  for (ControlMediaChannel* media : channels->reliable_media) media->ReleaseTransport();
  for (ControlChannel* reliable : channels->reliable) manager->DestroyControlChannel(reliable);
  for (ControlMediaChannel* media : channels->reliable_media) media->Release();
  if (channels->sound) manager->DestroySoundChannel(channels->sound);
  *channels = SessionChannels();
}

// A session without channels in the map is ignored. A channel that cannot connect only logs a
// warning, and the others are still started.
void QVJingleMediaSession::StartReliableChannels(cricket::Session* session) {
  auto it = channels_.find(session->id());
  if (it == channels_.end()) return;
  for (ControlChannel* reliable : it->second.reliable) {
    if (!reliable->Connect())
      LOG(LS_WARNING) << "Media session: the " << reliable->channel_name() << " channel did not start";
  }
}

bool QVJingleMediaSession::HasSession(const cricket::Session* session) const {
  return std::find(sessions_.begin(), sessions_.end(), session) != sessions_.end();
}

void QVJingleMediaSession::AcceptSession(cricket::Session* session) {
  if (!HasSession(session)) return;
  session->Accept(session_client_->CreateAnswer(session->remote_description()));
}

void QVJingleMediaSession::TerminateSession(cricket::Session* session) {
  if (!HasSession(session)) return;
  session->TerminateWithReason("success");
}

bool QVJingleMediaSession::TerminateAll() {
  // A copy, because RemoveSession erases from sessions_ while the loop runs.
  const std::vector<cricket::Session*> sessions = sessions_;
  for (cricket::Session* session : sessions) {
    session->TerminateWithReason("success");
    // The channels go now: their removal on the session's destruction would
    // need this thread, which would be waiting below.
    RemoveSession(session);
  }
  if (!hub_) return true;
  // Blocks this thread for up to 10 seconds. The call survives the wait because the check that
  // RemoveSession posted can run only once the thread is back at its queue.
  const bool emptied = hub_->WaitUntilNoChannels(kEmptyHubTimeout);
  if (!emptied) LOG(LS_WARNING) << "Media session: the hub kept channels after the terminate";
  return emptied;
}

// Removing a session twice does nothing the second time. The session must still exist, as its id
// finds the channels; its signals are disconnected first so that it reports nothing here while the
// channels are being destroyed.
void QVJingleMediaSession::RemoveSession(cricket::Session* session) {
  auto listed = std::find(sessions_.begin(), sessions_.end(), session);
  if (listed == sessions_.end()) return;
  sessions_.erase(listed);
  session->SignalState.disconnect(this);
  session->SignalError.disconnect(this);
  session->SignalReceivedTerminateReason.disconnect(this);
  auto it = channels_.find(session->id());
  if (it != channels_.end()) {
    DestroyChannels(&it->second);
    channels_.erase(it);
  }
  SignalRemoveSession(this, session);
  // Posted, not called, because callers such as TerminateAll still use the call afterwards. When
  // the last two sessions are removed in a row, two checks are queued: the first finds the list
  // empty and ends the call, and the destructor clears the second.
  if (talk_base::Thread* current = talk_base::Thread::Current())
    current->Post(this, kMsgCheckForDestroy);
}

// Covers the channels of every session of the call. The local renderer is cleared on enabling as
// well as on disabling.
void QVJingleMediaSession::EnableChannels(bool enable) {
  for (auto& entry : channels_) {
    SessionChannels& channels = entry.second;
    if (channels.sound) channels.sound->Enable(enable);
    if (channels.video) channels.video->Enable(enable);
    for (ControlChannel* reliable : channels.reliable) reliable->Enable(enable);
  }
  if (ChannelManager* manager = session_client_->channel_manager()) manager->SetLocalRenderer(nullptr);
}

bool QVJingleMediaSession::WaitChannelsReady(const std::string& jid, int mask,
                                             std::chrono::milliseconds timeout) {
  // The local reference keeps the readiness alive if the call is destroyed during the wait;
  // nothing else of the call is used from here on.
  const std::shared_ptr<ChannelReadiness> readiness = readiness_;
  return readiness->Wait(jid, mask, timeout);
}

void QVJingleMediaSession::OnMessage(talk_base::Message* msg) {
  if (msg->message_id != kMsgCheckForDestroy) return;
  // A session added since the post keeps the call alive. The call may be gone when
  // DestroyMediaSession returns, so no member may be used after it.
  if (sessions_.empty()) session_client_->DestroyMediaSession(this);
}

// The pointer is only compared, never followed, so a channel already given up is ignored. Adding
// under the lock means that no report gets in after DestroyChannels has untracked the channel.
void QVJingleMediaSession::OnSoundChannelWritableState(SoundChannel* channel) {
  std::lock_guard<std::mutex> lock(lock_);
  if (channel != tracked_sound_) return;
  LOG_TAG(LS_INFO, "OnSoundChannelWritableState") << "Audio Channel ready";
  readiness_->Add(ChannelReadiness::kSound);
}

void QVJingleMediaSession::OnControlChannelWritableState(ControlChannel* channel) {
  std::lock_guard<std::mutex> lock(lock_);
  if (channel == tracked_rvideo_) {
    LOG_TAG(LS_INFO, "OnControlChannelWritableState") << "Video Channel ready";
    readiness_->Add(ChannelReadiness::kRVideo);
  } else if (channel == tracked_control_) {
    LOG_TAG(LS_INFO, "OnControlChannelWritableState") << "control Channel ready";
    readiness_->Add(ChannelReadiness::kControl);
  }
}

void QVJingleMediaSession::OnSessionState(cricket::BaseSession* base, cricket::BaseSession::State state) {
  auto* session = static_cast<cricket::Session*>(base);
  if (state == cricket::BaseSession::STATE_RECEIVEDACCEPT) {
    StartReliableChannels(session);
    // The sound channel reports ready only while it sends: an outgoing
    // call's channels are enabled once the peer has accepted.
    EnableChannels(true);
  }
  // IncomingSession reports the received initiate itself: it joins the
  // session while the session's own report of it is under way.
  if (state == cricket::BaseSession::STATE_RECEIVEDINITIATE) return;
  // Listeners hear of an accept only after the reliable channels have been started and the call's
  // channels enabled.
  SignalSessionState(this, session, state);
}

void QVJingleMediaSession::OnSessionError(cricket::Session* session, cricket::Session::Error error) {
  SignalSessionError(this, session, error);
}

void QVJingleMediaSession::OnReceivedTerminateReason(cricket::Session* session,
                                                     const std::string& reason) {
  SignalReceivedTerminateReason(this, session, reason);
}

}  // namespace qvjingle
