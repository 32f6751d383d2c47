#include "QVPlayer/JingleDomain/QVJingleDomain.h"

#include <gloox/jid.h>

#include <chrono>
#include <iomanip>
#include <utility>

#include "base/GlibSocketServer.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "QVPlayer/AnswerMessageData.h"
#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/JingleDomain/QVJingleCallStream.h"
#include "QVPlayer/JingleDomain/JingleStreamHubFactory.h"
#include "QVPlayer/JingleDomain/xmpp/PresenceOutTask.h"
#include "QVPlayer/JingleDomain/QVJinglePeerService.h"
#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"
#include "QVPlayer/JingleDomain/QVJingleDomainConfiguration.h"
#include "QVPlayer/JingleDomain/QVJinglePeerTracer.h"
#include "QVPlayer/JingleDomain/xmpp/QVJingleXmppSession.h"
#include "QVPlayer/JingleDomain/xmpp/Status.h"
#include "QVPlayer/JingleDomain/xmpp/XmppNames.h"
#include "QVPlayer/JingleDomain/xmpp/XmppTaskClient.h"
#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVStreamType.h"

namespace {

struct NoArgs {};
using RequestData = AnswerMessageData<NoArgs>;

}  // namespace

QVJingleDomain::QVJingleDomain() { own_board_.FillLocalIdentity(); }

// The login ends without statuses: whoever destroys the domain no longer
// listens. Logout threads still running finish first (they serialise on the
// logout lock and then find the domain idle).
QVJingleDomain::~QVJingleDomain() {
  qvjingle::JingleStreamHubFactory::Instance()->forget_domain(this);
  {
    std::lock_guard<std::mutex> lock(logout_threads_mutex_);
    destroying_ = true;
  }
  cancel_login_.store(true);
  {
    std::lock_guard<std::recursive_mutex> logout(logout_mutex_);
    PostAndWait(kMsgLogout);
    ReapSignallingThread();
    SetLoginState(kIdle);
  }
  JoinAllLogoutThreads();
  tracer_.reset();
}

// The hubs of this domain's calls come back here when their users release
// them (QVStreamHub::Release).
bool QVJingleDomain::Init() {
  qvjingle::JingleStreamHubFactory::Instance()->set_domain(this);
  return true;
}

int QVJingleDomain::ReadLoginState() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return login_state_;
}

void QVJingleDomain::SetLoginState(int state) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  login_state_ = state;
}

bool QVJingleDomain::Login(const std::string& user, const std::string& password) {
  // A status slot of the signalling thread cannot replace the thread it runs on.
  if (OnSignallingThread()) return false;
  {
    // A logout that is reporting 0 finishes that first (see Logout).
    std::lock_guard<std::recursive_mutex> ending(logged_out_mutex_);
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (login_state_ != kIdle) {
      LOG_TAG(LS_INFO, "Login") << "Jingle Domain - Being login";
      return false;
    }
    login_state_ = kLoggingIn;
  }
  ReapSignallingThread();  // one that ended on an invalid account
  JoinFinishedLogoutThreads();
  ReportStatus(QVDomainStatus_LoggingIn);
  {
    std::lock_guard<std::mutex> lock(account_mutex_);
    account_ = {user, password};
  }
  cancel_login_.store(false);
  std::lock_guard<std::mutex> lock(thread_mutex_);
  socket_server_ = std::make_unique<talk_base::GlibSocketServer>();
  signalling_ = std::make_unique<talk_base::Thread>(socket_server_.get());
  signalling_->SetName("JingleSignal", this);
  if (!signalling_->Start()) {
    signalling_.reset();
    socket_server_.reset();
    SetLoginState(kIdle);
    ReportStatus(QVDomainStatus_LoggedOut);
    return false;
  }
  signalling_->Post(this, kMsgLogin);
  return true;
}

// On the signalling thread.
void QVJingleDomain::ExecLogin() {
  Account account;
  {
    std::lock_guard<std::mutex> lock(account_mutex_);
    account = account_;
  }
  const gloox::JID jid(account.user);
  if (!jid || jid.username().empty() || jid.server().empty()) {
    LOG_TAG(LS_ERROR, "execLogin") << "gTalk login error - Account invalid";
    talk_base::Thread::Current()->Quit();  // reaped by the next Login, Logout or the destructor
    // Idle before the 4 is seen, so a login that answers it is accepted.
    std::lock_guard<std::recursive_mutex> ending(logged_out_mutex_);
    SetLoginState(kIdle);
    ReportStatus(QVDomainStatus_AuthError);
    return;
  }
  account_jid_ = jid.bare();

  QVJingleDomainConfiguration* config = QVJingleDomainConfiguration::Instance();
  QVJingleXmppSession::Settings settings;
  settings.user = jid.username();
  settings.domain = jid.server();
  settings.password = account.password;
  settings.host = config->ServerHost().empty() ? jid.server() : config->ServerHost();
  settings.port = config->ServerPort();
  settings.ca_file = config->CaFile();
  settings.timeout_ms = config->LoginTimeoutSeconds() * 1000;
  settings.cancel = &cancel_login_;

  talk_base::Thread* signalling = talk_base::Thread::Current();
  auto* server = static_cast<talk_base::GlibSocketServer*>(signalling->socketserver());
  session_ = std::make_unique<QVJingleXmppSession>(
      settings, signalling, server->context(), [this] { OnStreamOpen(); },
      [this](QVJingleXmppError::Error error) { OnStreamClosed(error); });
  SetLoginState(kRunning);
  if (!session_->Connect()) OnStreamClosed(QVJingleXmppError::kSocket);
}

void QVJingleDomain::OnStreamOpen() {
  StartPresence();
  auto service = std::make_shared<QVJinglePeerService>(this);
  if (service->Init(talk_base::Thread::Current(), session_->client())) {
    service->StartService();
    std::lock_guard<std::mutex> lock(service_mutex_);
    peer_service_ = std::move(service);
  }
  if (QVPeerTracer* tracer = GetPeerTracer()) {
    auto* jingle_tracer = static_cast<QVJinglePeerTracer*>(tracer);
    jingle_tracer->Attach(talk_base::Thread::Current(), session_->tasks(), account_jid_);
    jingle_tracer->StartTracking();
  }
  ReportStatus(QVDomainStatus_LoggedIn);
}

// This client's presence: online, priority 0, the host name as the caps
// version and the offered features, voice and video.
void QVJingleDomain::StartPresence() {
  const QVPlayerBulletinBoard* board = GetBulletinBoard();
  qvjingle::Status status;
  status.jid = session_->tasks()->Jid();
  status.priority = 0;
  status.show = qvjingle::Status::kOnline;
  status.available = true;
  status.feature = static_cast<int>(board->GetFeatures());
  status.know_capabilities = true;
  status.voice = true;
  status.video = true;
  status.version = board->m_HostName;
  presence_ = std::make_unique<qvjingle::PresenceOutTask>(session_->tasks());
  presence_->Send(status);
  presence_->Start();
}

// Runs inside the client's reading: the session stays until the logout
// thread's request tears it down.
void QVJingleDomain::OnStreamClosed(QVJingleXmppError::Error error) {
  if (error != QVJingleXmppError::kNone) {
    LOG_TAG(LS_ERROR, "OnXmppStateChange") << QVJingleXmppError::LogText(error);
    const int status = QVJingleXmppError::StatusFor(error);
    if (status != QVJingleXmppError::kNoStatus) ReportStatus(status);
  }
  StartLogoutThread();
}

bool QVJingleDomain::OnSignallingThread() {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  return signalling_ && signalling_->IsCurrent();
}

bool QVJingleDomain::Logout() {
  if (OnSignallingThread()) {
    // It would wait for itself: a logout thread does it.
    StartLogoutThread();
    return true;
  }
  std::lock_guard<std::recursive_mutex> logout(logout_mutex_);
  int state = ReadLoginState();
  for (int poll = 0; state == kLoggingIn && poll < kLogoutPolls; ++poll) {
    talk_base::Thread::Sleep(kLogoutPollMs);
    state = ReadLoginState();
  }
  if (state == kIdle) {
    ReapSignallingThread();
    return true;
  }
  if (state == kLoggingIn) {
    ReportStatus(QVDomainStatus_Timeout);
    return false;
  }
  ReportStatus(QVDomainStatus_LoggingOut);
  cancel_login_.store(true);
  PostAndWait(kMsgLogout);
  ReapSignallingThread();
  // Idle and 0 reported together: a Login on another thread waits for the 0,
  // so it is neither refused after the 0 nor reports its 2 before it.
  std::lock_guard<std::recursive_mutex> ending(logged_out_mutex_);
  SetLoginState(kIdle);
  ReportStatus(QVDomainStatus_LoggedOut);
  return true;
}

bool QVJingleDomain::PostAndWait(uint32_t id) {
  auto completion = std::make_shared<AnswerCompletion>();
  {
    std::lock_guard<std::mutex> lock(thread_mutex_);
    // Never wait for the thread from the thread itself.
    if (!signalling_ || signalling_->IsCurrent()) return false;
    // A quitting thread drops the message, whose data then completes the
    // request as refused.
    signalling_->Post(this, id, new RequestData(completion, NoArgs{}));
  }
  return completion->Wait();
}

void QVJingleDomain::ReapSignallingThread() {
  // The thread goes before the socket server it waits in.
  std::unique_ptr<talk_base::GlibSocketServer> server;
  std::unique_ptr<talk_base::Thread> thread;
  {
    std::lock_guard<std::mutex> lock(thread_mutex_);
    thread = std::move(signalling_);
    server = std::move(socket_server_);
  }
  if (thread) {
    thread->Quit();
    thread->Clear(this);  // nothing of ours waits there any more
    thread->Stop();
  }
}

void QVJingleDomain::OnMessage(talk_base::Message* msg) {
  std::unique_ptr<talk_base::MessageData> data(msg->pdata);
  auto* request = dynamic_cast<RequestData*>(data.get());
  switch (msg->message_id) {
    case kMsgLogin:
      ExecLogin();
      break;
    case kMsgLogout:
      ExecLogout();
      break;
    default:
      break;
  }
  if (request) request->completion().Complete(true);
}

// On the signalling thread: ends the stream and the loop.
void QVJingleDomain::ExecLogout() {
  TearDownLogin();
  talk_base::Thread* signalling = talk_base::Thread::Current();
  signalling->Clear(this, kMsgLogin);
  signalling->Quit();
}

void QVJingleDomain::TearDownLogin() {
  {
    std::lock_guard<std::mutex> lock(lazy_mutex_);
    if (tracer_) tracer_->Detach();
  }
  std::shared_ptr<QVJinglePeerService> service;
  {
    std::lock_guard<std::mutex> lock(service_mutex_);
    service.swap(peer_service_);
  }
  // Its calls end and their waiters are answered; a caller still holding
  // it lets it go later, with nothing left to tear down, and reaches this
  // thread no more.
  if (service) {
    service->StopService();
    service->DetachFromThread();
  }
  service.reset();
  presence_.reset();
  if (session_) session_->Disconnect();
  session_.reset();
}

void QVJingleDomain::StartLogoutThread() {
  std::lock_guard<std::mutex> lock(logout_threads_mutex_);
  if (destroying_) return;
  auto done = std::make_shared<std::atomic<bool>>(false);
  logout_threads_.push_back({std::thread([this, done] {
                               Logout();
                               done->store(true);
                             }),
                             done});
}

void QVJingleDomain::JoinFinishedLogoutThreads() {
  std::vector<LogoutThread> finished;
  {
    std::lock_guard<std::mutex> lock(logout_threads_mutex_);
    for (auto it = logout_threads_.begin(); it != logout_threads_.end();) {
      if (it->done->load()) {
        finished.push_back(std::move(*it));
        it = logout_threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (LogoutThread& ended : finished) ended.thread.join();
}

void QVJingleDomain::JoinAllLogoutThreads() {
  std::vector<LogoutThread> all;
  {
    std::lock_guard<std::mutex> lock(logout_threads_mutex_);
    all.swap(logout_threads_);
  }
  for (LogoutThread& thread : all) thread.thread.join();
}

QVPeerTracer* QVJingleDomain::GetPeerTracer() {
  std::lock_guard<std::mutex> lock(lazy_mutex_);
  if (!tracer_) tracer_ = std::make_unique<QVJinglePeerTracer>(this);
  return tracer_.get();
}

std::shared_ptr<QVJinglePeerService> QVJingleDomain::PeerService() {
  std::lock_guard<std::mutex> lock(service_mutex_);
  return peer_service_;
}

// Made when the stream opens; null before and after the login.
std::shared_ptr<QVPeerReception> QVJingleDomain::GetPeerReception() { return PeerService(); }

QVStream* QVJingleDomain::GetPeerAuthChannel(BelongingsRecord& peer) { return OpenAuthChannel(peer, nullptr); }

QVStream* QVJingleDomain::GetPeerAuthChannel(BelongingsRecord& peer, QVConnectCancel& cancel) {
  return OpenAuthChannel(peer, &cancel);
}

QVStream* QVJingleDomain::OpenAuthChannel(BelongingsRecord& peer, QVConnectCancel* cancel) {
  {
    std::lock_guard<std::mutex> lock(peer_mutex_);
    peer_ = peer;
    session_id_ = 0;
    producing_ = -1;
  }
  std::shared_ptr<QVJinglePeerService> service = PeerService();
  if (!service) return nullptr;
  uint32_t session_id = 0;
  QVStream* control = OpenCall(service, peer, cancel, &session_id);
  {
    std::lock_guard<std::mutex> lock(peer_mutex_);
    session_id_ = session_id;
  }
  if (!control) return nullptr;
  // The caller owns the stream as it owns a LAN one: no reference is taken
  // for it, and it goes with the last holder's Release.
  auto* auth = new QVJingleCallStream(control, service, session_id, QVJingleCallStream::OnClose::kKeepCall);
  control->Release();
  return auth;
}

QVStream* QVJingleDomain::OpenCall(const std::shared_ptr<QVJinglePeerService>& service, const BelongingsRecord& peer,
                                   QVConnectCancel* cancel, uint32_t* call_id) {
  *call_id = service->OpenSession(peer.jid, false, static_cast<int>(peer.m_WantedFeature));
  if (*call_id == 0) return nullptr;
  LOG_TAG(LS_INFO, "execGetPeerAuthChannel") << "Target MediaSession ID:0x" << std::hex << *call_id;
  QVStream* control = service->GetAuthChannel(*call_id, cancel);
  if (!control) {
    // Nothing follows: the call goes, or the next one would be refused.
    service->TerminateSession(*call_id);
    *call_id = 0;
  }
  return control;
}

void QVJingleDomain::CutAuthChannel(QVStream* channel) {
  if (auto* call = dynamic_cast<QVJingleCallStream*>(channel)) {
    call->EndCall();
  } else {
    QVLiveDomain::CutAuthChannel(channel);
  }
}

QVStream* QVJingleDomain::GetPeerCommandChannel(BelongingsRecord& peer, QVConnectCancel& cancel) {
  std::shared_ptr<QVJinglePeerService> service = PeerService();
  if (!service || cancel.IsCancelled()) return nullptr;
  uint32_t call_id = 0;
  QVStream* control = OpenCall(service, peer, &cancel, &call_id);
  if (!control) return nullptr;
  auto* command = new QVJingleCallStream(control, service, call_id, QVJingleCallStream::OnClose::kEndCall);
  control->Release();
  return command;
}

// The hub comes with one reference for the caller, given back through
// ReleaseStreamHub.
QVStreamHub* QVJingleDomain::SetupChannels(unsigned /*mask*/, unsigned* opened) {
  if (opened) *opened = 0;
  return OpenSessionHub(nullptr);
}

QVStreamHub* QVJingleDomain::SetupChannels(unsigned /*mask*/, unsigned* opened, QVConnectCancel& cancel) {
  if (opened) *opened = 0;
  return OpenSessionHub(&cancel);
}

QVStreamHub* QVJingleDomain::OpenSessionHub(QVConnectCancel* cancel) {
  std::shared_ptr<QVJinglePeerService> service = PeerService();
  if (!service) return nullptr;
  uint32_t session_id = 0;
  {
    std::lock_guard<std::mutex> lock(peer_mutex_);
    session_id = session_id_;
  }
  if (!session_id) return nullptr;
  QVStreamHub* hub = service->GetSessionStreamHub(session_id, cancel);
  // No hub, no release: the call goes now.
  if (!hub) service->TerminateSession(session_id);
  return WithAgreedDirection(hub);
}

void QVJingleDomain::SetProducing(bool producing) { producing_ = producing ? 1 : 0; }

// The call's channels were made before the authentication said who
// produces the media; they are turned to it before the feature gets them.
QVStreamHub* QVJingleDomain::WithAgreedDirection(QVStreamHub* hub) {
  const int producing = producing_.exchange(-1);
  if (hub && producing >= 0) static_cast<qvjingle::QVJingleStreamHub*>(hub)->SetProducer(producing == 1);
  return hub;
}

// The incoming call's hub once its channels are ready, with one reference
// for the caller. The wait runs here, on the caller's thread: the channels
// report through the signalling thread, so it cannot wait there itself.
// The broker answers the peer on the call's control channel while the
// feature's streams open here, and the feature writes on that channel too:
// the hub is handed out only once the answer is queued, so that the answer
// reaches the peer first.
QVStreamHub* QVJingleDomain::OpenHostChannels(unsigned /*mask*/, unsigned* /*opened*/) {
  return OpenIncomingHub(nullptr);
}

QVStreamHub* QVJingleDomain::OpenHostChannels(unsigned /*mask*/, unsigned* /*opened*/, QVConnectCancel& cancel) {
  return OpenIncomingHub(&cancel);
}

QVStreamHub* QVJingleDomain::OpenIncomingHub(QVConnectCancel* cancel) {
  std::shared_ptr<QVJinglePeerService> service = PeerService();
  if (!service) return nullptr;
  if (!service->WaitUntilServed(std::chrono::milliseconds(kAnswerWaitMs), cancel)) {
    if (cancel && cancel->IsCancelled()) return nullptr;
    LOG_TAG(LS_WARNING, "OpenHostChannels") << "the peer's answer is still being written";
  }
  return WithAgreedDirection(service->GetCurrentStreamHub(cancel));
}

// Ends the hub's call on both sides, then gives the caller's reference back.
void QVJingleDomain::ReleaseStreamHub(QVStreamHub* hub) {
  if (auto* jingle = dynamic_cast<qvjingle::QVJingleStreamHub*>(hub)) {
    if (std::shared_ptr<QVJinglePeerService> service = PeerService()) service->TerminateSessionOfHub(hub);
    jingle->ReleaseRef();
  } else if (hub) {
    LOG_TAG(LS_WARNING, "ReleaseStreamHub") << "not a hub of this domain";
  }
}

QVLiveDomainGroup* QVJingleDomain::NewGroup(const std::string& /*kind*/) { return nullptr; }

const QVPlayerBulletinBoard* QVJingleDomain::GetBulletinBoard() const {
  if (const QVPlayerBulletinBoard* board = board_.load()) return board;
  if (const QVPlayerBulletinBoard* board = QVPlayer::GetBulletinBoard()) return board;
  return &own_board_;
}
