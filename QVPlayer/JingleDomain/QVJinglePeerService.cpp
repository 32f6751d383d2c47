#include "QVPlayer/JingleDomain/QVJinglePeerService.h"

#include <arpa/inet.h>
#include <gloox/client.h>

#include <utility>

#include "QVPlayer/AnswerCompletion.h"
#include "QVPlayer/AnswerMessageData.h"
#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/JingleDomain/ChannelReadiness.h"
#include "QVPlayer/JingleDomain/channels/CompositeMediaEngine.h"
#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/xmpp/JingleInfoTask.h"
#include "QVPlayer/JingleDomain/channels/QVJingleDataChannel.h"
#include "QVPlayer/JingleDomain/QVJingleMediaSession.h"
#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"
#include "QVPlayer/JingleDomain/xmpp/SessionManagerTask.h"
#include "QVPlayer/JingleDomain/session/HttpPortAllocator.h"
#include "QVPlayer/JingleDomain/session/NiceSessionTransport.h"
#include "QVPlayer/JingleDomain/session/Session.h"
#include "QVPlayer/JingleDomain/session/SessionManager.h"
#include "QVPlayer/QVStreamRef.h"
#include "base/GlibSocketServer.h"
#include "base/LogMessage.h"
#include "base/RandomIds.h"
#include "base/Thread.h"

namespace {

using OpenData = AnswerMessageData<QVJinglePeerService::OpenArgs>;
using CallData = AnswerMessageData<uint32_t>;
using LookupData = AnswerMessageData<QVJinglePeerService::LookupArgs>;
using HubData = AnswerMessageData<QVStreamHub*>;

// libnice takes STUN servers by address only.
bool IsAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

QVJinglePeerService::QVJinglePeerService(QVLiveDomain* domain) : QVPeerReception(domain) {}

QVJinglePeerService::~QVJinglePeerService() {
  // No channel may hand this service a stream from now on. Its messages
  // still queued go with it (the message handler's end removes them).
  disconnect_all();
  DestroySessionStack();
  JoinServingThreads(true);
  delete engine_;
}

bool QVJinglePeerService::Init(talk_base::Thread* signalling_thread, gloox::Client* client) {
  {
    std::lock_guard<std::mutex> lock(signalling_mutex_);
    signalling_ = signalling_thread;
  }
  client_ = client;
  started_ = false;
  return true;
}

void QVJinglePeerService::SetMediaEngine(qvjingle::MediaEngine* engine) {
  delete engine_;
  engine_ = engine;
}

void QVJinglePeerService::SetLocalAddresses(const std::vector<std::string>& addresses) {
  local_addresses_ = addresses;
}

void QVJinglePeerService::Start() {
  if (!started_) PostToSignalling(kMsgStart);
}

void QVJinglePeerService::Stop() {
  if (started_) PostToSignalling(kMsgStop);
}

void QVJinglePeerService::DetachFromThread() {
  std::lock_guard<std::mutex> lock(signalling_mutex_);
  signalling_ = nullptr;
}

bool QVJinglePeerService::PostToSignalling(uint32_t id, talk_base::MessageData* data) {
  std::lock_guard<std::mutex> lock(signalling_mutex_);
  if (!signalling_) {
    delete data;
    return false;
  }
  signalling_->Post(this, id, data);
  return true;
}

bool QVJinglePeerService::OnSignallingThread() {
  std::lock_guard<std::mutex> lock(signalling_mutex_);
  return signalling_ && signalling_->IsCurrent();
}

void QVJinglePeerService::StartService() {
  if (started_ || !client_) return;
  CreateSessionStack();
  started_ = true;
}

void QVJinglePeerService::StopService() {
  if (!started_) return;
  if (current_call_) DoTerminate(current_call_);
  DestroySessionStack();
  // The calls' channels are gone, so a broker still reading a request on a
  // serving thread is answered at once.
  JoinServingThreads(true);
  started_ = false;
}

// On the signalling thread, which the stack is made for and goes with.
void QVJinglePeerService::CreateSessionStack() {
  talk_base::Thread* signalling = nullptr;
  {
    std::lock_guard<std::mutex> lock(signalling_mutex_);
    signalling = signalling_;
  }
  worker_server_ = std::make_unique<talk_base::GlibSocketServer>();
  worker_ = std::make_unique<talk_base::Thread>(worker_server_.get());
  worker_->SetName("jingle-worker", this);
  worker_->Start();
  ice_servers_.local_addresses = local_addresses_;
  cricket::HttpPortAllocator::Settings allocator;
  allocator.user_agent = kUserAgent;
  allocator.ca_file = relay_ca_file_;
  port_allocator_ = std::make_unique<cricket::HttpPortAllocator>(signalling, allocator);
  port_allocator_->SignalRelay.connect(this, &QVJinglePeerService::OnRelay);

  // Each session's transport takes the ICE servers known when it is made.
  talk_base::Thread* worker = worker_.get();
  _GMainContext* context = worker_server_->context();
  session_manager_ = std::make_unique<cricket::SessionManager>(
      signalling, worker, [this, signalling, worker, context](bool controlling) {
        return std::make_unique<cricket::NiceSessionTransport>(signalling, worker, context,
                                                               controlling, ice_servers_);
      });
  // Stanzas go out as soon as they are made: the stream is open.
  session_manager_->SignalRequestSignaling.connect(session_manager_.get(),
                                                   &cricket::SessionManager::OnSignalingReady);
  session_manager_->OnSignalingReady();

  jingle_info_task_ = std::make_unique<qvjingle::JingleInfoTask>(client_);
  jingle_info_task_->SignalJingleInfo.connect(this, &QVJinglePeerService::OnJingleInfo);
  jingle_info_task_->RefreshJingleInfoNow();

  session_task_ = std::make_unique<qvjingle::SessionManagerTask>(client_, session_manager_.get());

  qvjingle::MediaEngine* engine = engine_ ? engine_ : new qvjingle::NullMediaEngine();
  engine_ = nullptr;
  session_client_ = std::make_unique<qvjingle::QVJingleSessionManager>(
      client_->jid().full(), session_manager_.get(), engine);
  session_client_->SetAdmissionListener(this);
  session_client_->SignalSessionDestroy.connect(this, &QVJinglePeerService::OnSessionDestroy);
}

// The sessions and their transports go while the worker still runs (their
// agents are torn down there); then the worker stops.
void QVJinglePeerService::DestroySessionStack() {
  port_allocator_.reset();  // cancels and joins a request in progress
  session_task_.reset();
  jingle_info_task_.reset();
  if (session_manager_) session_manager_->DestroyAllSessions();  // the client hears of each
  session_client_.reset();
  session_manager_.reset();
  calls_.clear();
  current_call_ = 0;
  if (worker_) worker_->Stop();
  worker_.reset();
  worker_server_.reset();
}

void QVJinglePeerService::OnMessage(talk_base::Message* msg) {
  std::unique_ptr<talk_base::MessageData> data(msg->pdata);
  switch (msg->message_id) {
    case kMsgStart:
      StartService();
      break;
    case kMsgStop:
      StopService();
      break;
    case kMsgOpen:
      if (auto* open = dynamic_cast<OpenData*>(data.get())) {
        *open->args().result = DoOpenSession(open->args());
        open->completion().Complete(true);
      }
      break;
    case kMsgInitiate:
      if (auto* call = dynamic_cast<CallData*>(data.get())) {
        DoInitiate(call->args());
        call->completion().Complete(true);
      }
      break;
    case kMsgLookup:
      if (auto* lookup = dynamic_cast<LookupData*>(data.get())) {
        DoLookup(lookup->args());
        lookup->completion().Complete(true);
      }
      break;
    case kMsgTerminate:
      if (auto* call = dynamic_cast<CallData*>(data.get())) {
        DoTerminate(call->args());
        call->completion().Complete(true);
      }
      break;
    case kMsgTerminateHub:
      if (auto* hub = dynamic_cast<HubData*>(data.get())) {
        DoTerminateHub(hub->args());
        hub->completion().Complete(true);
      }
      break;
    default:
      break;
  }
}

bool QVJinglePeerService::Request(uint32_t id, talk_base::MessageData* data,
                                  AnswerCompletion& completion) {
  if (OnSignallingThread()) {
    talk_base::Message msg;
    msg.phandler = this;
    msg.message_id = id;
    msg.pdata = data;
    OnMessage(&msg);
    return true;
  }
  // The payload completes the request as refused when a quitting thread
  // drops it (or frees it as it goes), so this wait always ends.
  if (!PostToSignalling(id, data)) return false;
  return completion.Wait();
}

uint32_t QVJinglePeerService::OpenSession(const std::string& peer_jid, bool incoming,
                                          int wanted_feature) {
  auto result = std::make_shared<uint32_t>(0);
  auto completion = std::make_shared<AnswerCompletion>();
  if (!Request(kMsgOpen, new OpenData(completion, OpenArgs{peer_jid, incoming, wanted_feature, result}),
               *completion))
    return 0;
  return *result;
}

uint32_t QVJinglePeerService::DoOpenSession(const OpenArgs& args) {
  if (!started_ || current_call_) return 0;
  const gloox::JID peer(args.peer_jid);
  if (!peer || peer.resource().empty()) return 0;
  uint32_t id = 0;
  do {
    id = talk_base::RandomIds::CreateRandomNonZeroId();
  } while (calls_.count(id));
  Call& call = calls_[id];
  call.peer_jid = peer.full();
  call.incoming = args.incoming;
  call.wanted_feature = args.wanted_feature;
  current_call_ = id;
  return id;
}

QVStream* QVJinglePeerService::GetAuthChannel(uint32_t call_id, QVConnectCancel* cancel) {
  auto completion = std::make_shared<AnswerCompletion>();
  if (!Request(kMsgInitiate, new CallData(completion, call_id), *completion)) return nullptr;
  return WaitForControlChannel(call_id, cancel);
}

// The call's session is initiated here, on the signalling thread, so that
// its channels are made and connected where they report.
void QVJinglePeerService::DoInitiate(uint32_t call_id) {
  auto it = calls_.find(call_id);
  if (it == calls_.end() || !session_client_) return;
  qvjingle::QVJingleMediaSession* media = MediaSessionOf(call_id);
  if (!media) {
    media = session_client_->CreateMediaSession(it->second.incoming);
    media->set_remote_jid(it->second.peer_jid);
    it->second.media_session = media->GetId();
  }
  cricket::Session* session = media->InitiateSession(it->second.peer_jid, qvjingle::kContentTypeRtp);
  if (session) it->second.sessions.push_back(session->id());
}

qvjingle::QVJingleMediaSession* QVJinglePeerService::MediaSessionOf(uint32_t call_id) const {
  auto it = calls_.find(call_id);
  if (it == calls_.end() || !session_client_ || !it->second.media_session) return nullptr;
  return session_client_->FindMediaSession(it->second.media_session);
}

void QVJinglePeerService::DoLookup(const LookupArgs& args) {
  qvjingle::QVJingleMediaSession* media = MediaSessionOf(args.call_id ? args.call_id : current_call_);
  if (!media) return;
  args.result->readiness = media->readiness();
  args.result->jid = media->remote_jid();
  if ((args.result->hub = media->hub())) args.result->hub->AddRef();
}

qvjingle::QVJingleStreamHub* QVJinglePeerService::WaitForReadyHub(uint32_t call_id, int mask,
                                                                 QVConnectCancel* cancel) {
  if (OnSignallingThread()) {
    // The channels report through this thread: waiting here would only
    // time out.
    LOG(LS_WARNING) << "A readiness wait on the signalling thread is refused";
    return nullptr;
  }
  auto lookup = std::make_shared<ChannelsLookup>();
  auto completion = std::make_shared<AnswerCompletion>();
  if (!Request(kMsgLookup, new LookupData(completion, LookupArgs{call_id, lookup}), *completion))
    return nullptr;
  if (!lookup->hub) return nullptr;
  // A cancel closes the call's readiness: this wait, and every later one
  // on the call, answers false at once.
  const std::shared_ptr<qvjingle::ChannelReadiness> readiness = lookup->readiness;
  bool ready = !cancel || cancel->Attach([readiness] { readiness->Close(); });
  if (ready) ready = readiness->Wait(lookup->jid, mask, ready_timeout_);
  if (cancel) cancel->Detach();
  if (!ready) {
    lookup->hub->ReleaseRef();
    return nullptr;
  }
  return lookup->hub;
}

QVStreamHub* QVJinglePeerService::GetSessionStreamHub(uint32_t call_id, QVConnectCancel* cancel) {
  return WaitForStreamHub(call_id, cancel);
}

// The current call is read where it is kept, on the signalling thread.
QVStreamHub* QVJinglePeerService::GetCurrentStreamHub(QVConnectCancel* cancel) {
  return WaitForStreamHub(0, cancel);
}

QVStream* QVJinglePeerService::WaitForControlChannel(uint32_t call_id, QVConnectCancel* cancel) {
  qvjingle::QVJingleStreamHub* hub =
      WaitForReadyHub(call_id, qvjingle::ChannelReadiness::kControlOnly, cancel);
  if (!hub) return nullptr;
  QVStream* stream = hub->GetStream(4).release();  // the control stream
  hub->ReleaseRef();
  return stream;
}

QVStreamHub* QVJinglePeerService::WaitForStreamHub(uint32_t call_id, QVConnectCancel* cancel) {
  return WaitForReadyHub(call_id, qvjingle::ChannelReadiness::kHub, cancel);
}

void QVJinglePeerService::TerminateSession(uint32_t call_id) {
  auto completion = std::make_shared<AnswerCompletion>();
  Request(kMsgTerminate, new CallData(completion, call_id), *completion);
}

void QVJinglePeerService::TerminateSessionSoon(uint32_t call_id) {
  if (OnSignallingThread()) {
    DoTerminate(call_id);
    return;
  }
  // Nobody waits for the completion; a quitting thread drops the request.
  PostToSignalling(kMsgTerminate, new CallData(std::make_shared<AnswerCompletion>(), call_id));
}

void QVJinglePeerService::TerminateSessionOfHub(QVStreamHub* hub) {
  if (!hub) return;
  auto completion = std::make_shared<AnswerCompletion>();
  Request(kMsgTerminateHub, new HubData(completion, hub), *completion);
}

void QVJinglePeerService::DoTerminateHub(QVStreamHub* hub) {
  for (const auto& entry : calls_) {
    qvjingle::QVJingleMediaSession* media =
        session_client_ ? session_client_->FindMediaSession(entry.second.media_session) : nullptr;
    if (media && media->hub() == hub) {
      DoTerminate(entry.first);
      return;
    }
  }
}

// Each session says goodbye and is destroyed by the session manager on a
// later turn; nothing here waits for the peer.
void QVJinglePeerService::DoTerminate(uint32_t call_id) {
  auto it = calls_.find(call_id);
  if (it == calls_.end()) return;
  const std::vector<std::string> sessions = it->second.sessions;
  qvjingle::QVJingleMediaSession* media =
      session_client_ ? session_client_->FindMediaSession(it->second.media_session) : nullptr;
  calls_.erase(it);
  if (current_call_ == call_id) current_call_ = 0;
  if (media) {
    media->TerminateAll();
    return;
  }
  for (const std::string& sid : sessions) {
    if (cricket::Session* session = session_manager_ ? session_manager_->GetSession(sid) : nullptr)
      session->Terminate();
  }
}

std::vector<std::string> QVJinglePeerService::CallSessions(uint32_t call_id) const {
  auto it = calls_.find(call_id);
  return it == calls_.end() ? std::vector<std::string>() : it->second.sessions;
}

void QVJinglePeerService::OnJingleInfo(const qvjingle::JingleInfo& info) {
  for (const qvjingle::JingleInfo::Server& stun : info.stun_servers) {
    if (!IsAddress(stun.host)) continue;  // names would need a resolver off this thread
    ice_servers_.stun_ip = stun.host;
    ice_servers_.stun_port = stun.port;
    break;
  }
  if (!info.relay_hosts.empty()) relay_hosts_ = info.relay_hosts;
  relay_token_ = info.relay_token;
  if (port_allocator_ && !relay_hosts_.empty() && !relay_token_.empty()) {
    port_allocator_->RequestRelay(relay_hosts_, relay_token_,
                                  std::to_string(talk_base::RandomIds::CreateRandomId()));
  }
}

// Sessions made from now on gather relay candidates on it too.
void QVJinglePeerService::OnRelay(const cricket::RelayServer& relay) {
  LOG(LS_INFO) << "OnRelay: relay " << relay.ip << ":" << relay.port;
  ice_servers_.relays = {relay};
  relay_known_ = true;
}

void QVJinglePeerService::OnSessionAdmitted(cricket::Session* session,
                                            const cricket::SessionDescription* offer) {
  if (!current_call_) {
    uint32_t id = 0;
    do {
      id = talk_base::RandomIds::CreateRandomNonZeroId();
    } while (calls_.count(id));
    Call& call = calls_[id];
    call.peer_jid = session->remote_name();
    call.incoming = true;
    call.local_renderer = std::make_unique<qvjingle::NullRenderer>("local");
    call.remote_renderer = std::make_unique<qvjingle::NullRenderer>("remote");
    current_call_ = id;
  }
  Call& call = calls_[current_call_];
  call.sessions.push_back(session->id());
  qvjingle::QVJingleMediaSession* media = session_client_->current_media_session();
  if (!media || !media->HasSession(session)) {
    // Its channels could not be made: the session is accepted all the same,
    // as the call's peer asked for it.
    session->Accept(session_client_->CreateAnswer(offer));
    return;
  }
  call.media_session = media->GetId();
  // The peer's control channel carries its authentication request once it
  // opens; it cannot open before the answer below has gone out.
  if (session->content_type() == qvjingle::kContentTypeDc && media->hub()) {
    if (auto* control = dynamic_cast<qvjingle::QVJingleDataChannel*>(
            media->hub()->FindChannel(qvjingle::QVJingleStreamHub::kControlKey))) {
      control->SignalOpened.connect(this, &QVJinglePeerService::OnControlChannelOpened);
    }
  }
  // Accepted without asking the player.
  media->AcceptSession(session);
  session_client_->EnableMediaSession(media);
}

// The broker reads the request and waits for the player on the serving
// thread, never on the channel's pump, which must go on moving the bytes.
void QVJinglePeerService::OnControlChannelOpened(qvjingle::QVJingleDataChannel* channel) {
  channel->SetPullMode(true);
  // Held by the serving thread, so the channel stays whole (if closed)
  // while the broker uses it, whatever happens to the call.
  QVStreamRef stream(channel);
  JoinServingThreads(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(serving_mutex_);
  ++serving_now_;
  serving_.push_back({std::thread([this, stream, done]() mutable {
                        SignalStreamAccepted(GetDomain(), stream.get());
                        stream = QVStreamRef();
                        {
                          std::lock_guard<std::mutex> served(serving_mutex_);
                          --serving_now_;
                        }
                        served_.notify_all();
                        done->store(true);
                      }),
                      done});
}

bool QVJinglePeerService::WaitUntilServed(std::chrono::milliseconds timeout, QVConnectCancel* cancel) {
  bool cancelled = false;  // guarded by serving_mutex_
  if (cancel && !cancel->Attach([this, &cancelled] {
        {
          std::lock_guard<std::mutex> lock(serving_mutex_);
          cancelled = true;
        }
        served_.notify_all();
      })) {
    return false;
  }
  bool served = false;
  {
    std::unique_lock<std::mutex> lock(serving_mutex_);
    served_.wait_for(lock, timeout, [&] { return serving_now_ == 0 || cancelled; });
    served = serving_now_ == 0 && !cancelled;
  }
  if (cancel) cancel->Detach();
  return served;
}

void QVJinglePeerService::JoinServingThreads(bool all) {
  std::vector<ServingThread> ended;
  {
    std::lock_guard<std::mutex> lock(serving_mutex_);
    for (auto it = serving_.begin(); it != serving_.end();) {
      if (all || it->done->load()) {
        ended.push_back(std::move(*it));
        it = serving_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (ServingThread& serving : ended) serving.thread.join();
}

void QVJinglePeerService::OnAdmittedSessionDestroyed(cricket::Session* /*session*/) {}

// A call ends with the last of its sessions.
void QVJinglePeerService::OnSessionDestroy(cricket::Session* session) {
  for (auto it = calls_.begin(); it != calls_.end(); ++it) {
    auto& sessions = it->second.sessions;
    for (auto s = sessions.begin(); s != sessions.end(); ++s) {
      if (*s != session->id()) continue;
      sessions.erase(s);
      if (sessions.empty()) {
        if (current_call_ == it->first) current_call_ = 0;
        calls_.erase(it);
      }
      return;
    }
  }
}
