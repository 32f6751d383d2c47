#include "QVPlayer/LanDomain/QVLanPeerReception.h"

#include <sys/socket.h>

#include "base/LogMessage.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "QVPlayer/LanDomain/LanAdv_Message.h"
#include "QVPlayer/LanDomain/QVLanAdvertiser.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/LanDomain/QVLanReceptionReader.h"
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
  // No connection is accepted once the loop has stopped; then the ones in
  // flight are cut short and their readers joined.
  talk_base::Thread::Stop();
  CloseReaders();
  ReleaseSockets();
  running_ = false;
}

bool QVLanPeerReception::IsRunning() {
  std::lock_guard<std::mutex> lock(run_lock_);
  return running_;
}

size_t QVLanPeerReception::CountReaders() {
  std::lock_guard<std::mutex> lock(readers_mutex_);
  return readers_.size();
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
  // Its reader drives the connection by waiting on the socket itself; the
  // accept loop's waits must not hold it too, or a close from the reader
  // would not reach the peer until the loop next woke.
  sockets()->Remove(accepted);
  accepted->SetOption(talk_base::Socket::OPT_NODELAY, 1);
  accepted->SetOption(talk_base::Socket::OPT_SNDBUF, kAcceptedSendBufferBytes);
  auto* stream = new QVLanStream(accepted, shared_sockets());
  // The reception's own reference until a reader holds one; without a
  // reader the connection closes when it is given back.
  stream->AddRef();
  ReapFinishedReaders();
  std::lock_guard<std::mutex> lock(readers_mutex_);
  if (readers_.size() >= kMaxReaders) {
    LOG_TAG(LS_WARNING, "OnAccept") << "too many connections at once: one from "
                                    << from.ToString() << " is closed";
    stream->Release();
    return;
  }
  auto reader = std::make_unique<QVLanReceptionReader>(
      stream, accepted, kFirstByteSeconds,
      [this](QVStream* served) { SignalStreamAccepted(GetDomain(), served); });
  // Given back before the reader runs, so the reader's reference is the
  // only one when nobody keeps the stream it hands out.
  stream->Release();
  if (reader->Start()) readers_.push_back(std::move(reader));
}

void QVLanPeerReception::ReapFinishedReaders() {
  std::list<std::unique_ptr<QVLanReceptionReader>> finished;
  {
    std::lock_guard<std::mutex> lock(readers_mutex_);
    for (auto it = readers_.begin(); it != readers_.end();) {
      auto next = std::next(it);
      if ((*it)->finished()) finished.splice(finished.end(), readers_, it);
      it = next;
    }
  }
  // Their threads are ending by themselves; the joins are short.
  finished.clear();
}

void QVLanPeerReception::CloseReaders() {
  std::list<std::unique_ptr<QVLanReceptionReader>> closing;
  {
    std::lock_guard<std::mutex> lock(readers_mutex_);
    closing.swap(readers_);
  }
  for (auto& reader : closing) reader->Close();
  closing.clear();
}
