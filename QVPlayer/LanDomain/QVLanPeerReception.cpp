#include "QVPlayer/LanDomain/QVLanPeerReception.h"

#include <sys/socket.h>

#include "base/LogMessage.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "QVPlayer/LanDomain/LanAdv_Message.h"
#include "QVPlayer/LanDomain/QVLanAdvertiser.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/LanDomain/QVLanStream.h"

QVLanPeerReception::QVLanPeerReception(QVLanDomain* domain,
                                       std::shared_ptr<QVSocketManager> sockets)
    : QVPeerReception(domain),
      LanSocketManagerHolder(std::move(sockets)),
      talk_base::Thread(LanSocketManagerHolder::sockets()),
      lan_domain_(domain) {
  SetName(kThreadName, nullptr);
}

QVLanPeerReception::~QVLanPeerReception() { Stop(); }

bool QVLanPeerReception::Init(int port) {
  LOG_TAG(LS_INFO, "Init") << "Peer Reception init";
  listening_address_ = talk_base::SocketAddress(static_cast<uint32_t>(0), port);
  return true;
}

void QVLanPeerReception::Start() {
  std::lock_guard<std::mutex> lock(run_lock_);
  if (running_) return;
  if (!OpenListener()) return;
  if (!StartAdvertiser()) {
    // Without its announcement the reception would listen unseen: release
    // the port rather than hold it with nobody accepting.
    listener_.reset();
    LogStartFailure();
    return;
  }
  listener_->SignalReadEvent.connect(this, &QVLanPeerReception::OnAccept);
  advertiser_->Start();
  talk_base::Thread::Start();
  running_ = true;
}

void QVLanPeerReception::Stop() {
  std::lock_guard<std::mutex> lock(run_lock_);
  if (advertiser_) advertiser_->Stop();
  talk_base::Thread::Stop();
  ReleaseSockets();
  running_ = false;
}

bool QVLanPeerReception::IsRunning() {
  std::lock_guard<std::mutex> lock(run_lock_);
  return running_;
}

bool QVLanPeerReception::OpenListener() {
  listener_.reset(sockets()->CreateAsyncSocket(SOCK_STREAM));
  if (!listener_) return false;
  // A restart must not wait for the last session's connections to leave
  // TIME_WAIT; a port another listener holds still fails to bind.
  listener_->SetOption(talk_base::Socket::OPT_REUSEADDR, 1);
  if (listener_->Bind(listening_address_) == -1 || listener_->Listen(kListenBacklog) == -1) {
    listener_.reset();
    LogStartFailure();
    return false;
  }
  return true;
}

bool QVLanPeerReception::StartAdvertiser() {
  advertiser_ = std::make_unique<QVLanAdvertiser>(LanAdv_Message::kScanPort,
                                                  listening_address_.port());
  if (!advertiser_->Init()) {
    advertiser_.reset();
    return false;
  }
  advertiser_->SetDomain(lan_domain_);
  return true;
}

void QVLanPeerReception::LogStartFailure() const {
  LOG_TAG(LS_ERROR, "Start") << "Peer Reception listen on " << listening_address_.port()
                             << " Failed";
}

void QVLanPeerReception::ReleaseSockets() {
  advertiser_.reset();
  listener_.reset();
}

void QVLanPeerReception::OnAccept(talk_base::AsyncSocket* listener) {
  talk_base::SocketAddress from;
  auto* accepted = static_cast<QVAsyncSocket*>(listener->Accept(&from));
  if (!accepted) return;
  accepted->SetOption(talk_base::Socket::OPT_NODELAY, 1);
  accepted->SetOption(talk_base::Socket::OPT_SNDBUF, kAcceptedSendBufferBytes);
  auto* stream = new QVLanStream(accepted, shared_sockets());
  // The reception's own reference for the emission: whoever keeps the
  // stream has taken one of its own by the time this is given back.
  stream->AddRef();
  SignalStreamAccepted(GetDomain(), stream);
  stream->Release();
}
