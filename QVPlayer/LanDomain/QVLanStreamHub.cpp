/*
 * Keeps a session's streams in one list, filled from two sides: RequestConnectedStream connects
 * out through CreateSocketStream, and OnAcceptEvent takes connections in and passes them to
 * AdoptAccepted. Both end in AddEntry, which takes the hub's reference; ReturnConnectedStream and
 * the destructor give it back. References are dropped and streams closed outside entries_mutex_.
 * On the host side SetAcceptedPeer has to come before the peer connects, or its connections are
 * refused.
 */
#include "QVPlayer/LanDomain/QVLanStreamHub.h"

#include <sys/socket.h>

#include <cerrno>

#include <utility>
#include <vector>

#include "base/LogMessage.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "common/QVSocket/QVSocketManager.h"
#include "QVPlayer/LanDomain/QVLanStream.h"
#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVLiveDomainGroup.h"

using talk_base::Socket;
using talk_base::SocketAddress;

QVLanStreamHub::QVLanStreamHub() : manager_(std::make_shared<QVSocketManager>()) {}

QVLanStreamHub::QVLanStreamHub(QVLiveDomain* owner)
    : manager_(std::make_shared<QVSocketManager>()), domain_owner_(owner) {
  SetOwner(owner);
}

QVLanStreamHub::QVLanStreamHub(QVLiveDomainGroup* owner)
    : manager_(std::make_shared<QVSocketManager>()), group_owner_(owner) {
  SetOwner(owner);
}

QVLanStreamHub::~QVLanStreamHub() {
  // Listeners go first, so no further connection can be accepted while the entries are given back.
  host_servers_.clear();
  std::list<LanStreamEntry> entries;
  {
    std::lock_guard<std::mutex> lock(entries_mutex_);
    // The list is emptied under the lock and the references dropped after it, since a drop may
    // destroy a stream. Streams are not closed explicitly: one that is held elsewhere stays open.
    entries.swap(entries_);
  }
  for (const LanStreamEntry& entry : entries) DropStream(entry.stream);
}

void QVLanStreamHub::Release() {
  // Each constructor takes one kind of owner, so at most one of these pointers is set.
  if (domain_owner_) {
    domain_owner_->ReleaseStreamHub(this);
  } else if (group_owner_) {
    group_owner_->ReleaseStreamHub(this);
  }
}

// Only GetStream maps. Entries keep the type they were added with, so a stream has to be entered
// under its real type for an alias to find it.
unsigned QVLanStreamHub::MapAlias(unsigned type) {
  if (type == QVStreamType_Alias4096) return QVStreamType_Audio;
  if (type == QVStreamType_Alias2048) return QVStreamType_VideoSub0;
  return type;
}

QVStreamRef QVLanStreamHub::FindStream(unsigned type, const SocketAddress* address) {
  std::lock_guard<std::mutex> lock(entries_mutex_);
  for (const LanStreamEntry& entry : entries_) {
    if (entry.type == type && (!address || entry.address == *address)) {
      // Taking the reference under the lock keeps ReturnConnectedStream on another thread from
      // giving up the last one between the find and the use.
      return QVStreamRef(entry.stream);
    }
  }
  return QVStreamRef();
}

void QVLanStreamHub::AddEntry(unsigned type, const SocketAddress& address, QVStream* stream) {
  // The reference is taken before the entry can be seen; otherwise another thread could return the
  // stream and drop a reference not yet held.
  HoldStream(stream);
  std::lock_guard<std::mutex> lock(entries_mutex_);
  entries_.push_front(LanStreamEntry{type, address, stream});
}

QVStreamRef QVLanStreamHub::GetStream(unsigned type) {
  QVStreamRef stream = FindStream(MapAlias(type), nullptr);
  if (stream) LOG_TAG(LS_VERBOSE, "GetStream") << "Providing cached stream";
  return stream;
}

void QVLanStreamHub::ReturnConnectedStream(QVStream* stream) {
  {
    std::lock_guard<std::mutex> lock(entries_mutex_);
    auto found = entries_.begin();
    while (found != entries_.end() && found->stream != stream) ++found;
    // Of two threads returning the same stream only one finds the entry, so the hub's reference is
    // dropped once. An unknown stream is ignored.
    if (found == entries_.end()) return;
    LOG_TAG(LS_VERBOSE, "ReturnConnectedStream")
        << "(" << found->address.ToString() << ") Returning closed stream";
    entries_.erase(found);
  }
  DropStream(stream);
}

void QVLanStreamHub::CloseAll() {
  std::vector<QVStream*> streams;
  {
    std::lock_guard<std::mutex> lock(entries_mutex_);
    // The extra reference keeps each stream alive through its Close. If another thread returns it
    // meanwhile, the count goes from 2 to 1, and the drop below frees it.
    for (const LanStreamEntry& entry : entries_) streams.push_back(HoldStream(entry.stream));
  }
  // Outside the lock: a close wakes threads that may come back to the hub.
  for (QVStream* stream : streams) {
    stream->Close();
    DropStream(stream);
  }
}

QVStream* QVLanStreamHub::RequestConnectedStream(unsigned type, const SocketAddress& address,
                                                 int* /*error*/, QVConnectCancel* cancel) {
  LOG_TAG(LS_VERBOSE, "RequestConnectedStream") << "(" << address.ToString() << ")";
  // The match is not checked for being open: a closed stream has to leave through
  // ReturnConnectedStream before a new connection is made for its type and address.
  if (QVStreamRef cached = FindStream(type, &address)) {
    LOG_TAG(LS_VERBOSE, "RequestConnectedStream") << "Providing cached stream";
    // The local reference ends here and a bare pointer goes out, good only while the entry stays.
    // A caller that keeps it longer needs a reference of its own.
    return cached.get();  // the hub keeps its own reference
  }
  // Connecting may take seconds and runs without entries_mutex_, so GetStream and CloseAll need
  // not wait for it.
  QVLanStream* stream = CreateSocketStream(address, cancel);
  if (!stream) return nullptr;
  AddEntry(type, address, stream);
  LOG_TAG(LS_VERBOSE, "RequestConnectedStream") << "Providing new stream";
  return stream;
}

// A receiver that vanishes is noticed by the stream itself (QVLanStream).
bool QVLanStreamHub::ConfigureClientSocket(QVLanStream* stream) {
  // Stops at the first option that fails; the later ones then keep the system's values.
  return stream->SetOption(Socket::OPT_NODELAY, 1) == 0 &&
         stream->SetOption(Socket::OPT_RCVBUF, kSocketBufferBytes) == 0 &&
         stream->SetOption(Socket::OPT_SNDBUF, kSocketBufferBytes) == 0;
}

QVLanStream* QVLanStreamHub::CreateSocketStream(const SocketAddress& address, QVConnectCancel* cancel) {
  QVAsyncSocket* socket = manager_->CreateAsyncSocket(SOCK_STREAM);
  if (!socket) {
    LOG_TAG(LS_ERROR, "CreateSocketStream") << "Connect fail";
    return nullptr;
  }
  // From here the stream owns the socket, so deleting the stream cleans up both.
  auto* stream = new QVLanStream(socket, manager_);
  // Done before the connect because TCP settles its window scaling in the handshake, from the
  // receive buffer of that moment. A failure is only logged.
  if (!ConfigureClientSocket(stream)) {
    LOG_TAG(LS_WARNING, "CreateSocketStream") << "socket option not set, error:" << errno;
  }
  int result = QVLanStream::kConnectFailed;
  {
    // Past the scope a cancel cannot reach the stream, which may then go.
    QVConnectCancel::Scope connecting(cancel, stream);
    int error = 0;
    // If the cancel came first, the scope is not attached, no connect is begun and the result
    // stays kConnectFailed.
    if (connecting.attached()) result = stream->Connect(address, &error, connect_timeout_seconds_.load());
  }
  if (result != QVLanStream::kConnected) {
    LOG_TAG(LS_ERROR, "CreateSocketStream") << "Connect fail";
    delete stream;  // nobody holds it yet
    return nullptr;
  }
  return stream;
}

void QVLanStreamHub::SetAcceptedPeer(const std::string& ip) {
  // Cleared first, so the former peer is not still accepted if the new text yields no address.
  accepted_peer_ip_ = 0;
  SocketAddress::StringToIP(ip, &accepted_peer_ip_);
}

bool QVLanStreamHub::StartHostServer(const SocketAddress& local) {
  if (host_servers_.count(local) != 0) return false;
  LOG(LS_INFO) << "Host server in port : " << local.ToString();
  std::unique_ptr<QVAsyncSocket> listener(manager_->CreateAsyncSocket(SOCK_STREAM));
  if (!listener) return false;
  // Lets the server bind again while connections of an earlier run linger in TIME_WAIT.
  listener->SetOption(Socket::OPT_REUSEADDR, 1);
  const int bound = listener->Bind(local);
  if (bound < 0) {
    LOG(LS_ERROR) << "Host server bind error:" << bound;
    return false;
  }
  const int listening = listener->Listen(kListenBacklog);
  if (listening < 0) {
    LOG(LS_ERROR) << "Host server listen error:" << listening;
    return false;
  }
  // Connected only once listening works; on the early returns above, the unique_ptr closes the
  // listener. Connections that arrive before this line wait in the backlog.
  listener->SignalReadEvent.connect(this, &QVLanStreamHub::OnAcceptEvent);
  host_servers_[local] = std::move(listener);
  return true;
}

void QVLanStreamHub::StopHostServer(const SocketAddress& local) {
  auto found = host_servers_.find(local);
  if (found == host_servers_.end()) return;
  LOG(LS_INFO) << "Host server - close";
  // Only the listener goes; streams accepted through it stay in the entries.
  host_servers_.erase(found);  // the socket closes as it goes
}

void QVLanStreamHub::OnAcceptEvent(talk_base::AsyncSocket* listener) {
  // One read event may stand for several waiting connections, so it accepts until none is left.
  // The listener is used again after each one, so a receiver of SignalStreamAccepted must not stop
  // this server.
  for (;;) {
    SocketAddress from;
    std::unique_ptr<talk_base::AsyncSocket> accepted(listener->Accept(&from));
    if (!accepted) return;
    // Only the address is compared, because the peer's port differs from connection to connection.
    if (from.ip() != accepted_peer_ip_) {
      LOG(LS_WARNING) << "Host - OnAcceptEvent, refused addr:" << from.IPAsString();
      continue;  // closed as it goes
    }
    // The socket server accepts every connection as one of its own sockets.
    auto* socket = dynamic_cast<QVAsyncSocket*>(accepted.get());
    if (!socket) continue;
    // Given up only after the cast succeeded; the stream made in AdoptAccepted becomes the owner.
    accepted.release();
    AdoptAccepted(socket, from);
  }
}

void QVLanStreamHub::AdoptAccepted(QVAsyncSocket* accepted, const SocketAddress& from) {
  // This reference keeps the stream alive while receivers hold and drop it. An expected stream
  // goes from 1 to 2 in AddEntry and back to 1, the hub's own, at the final drop.
  QVStream* stream = HoldStream(new QVLanStream(accepted, manager_));
  auto* lan_stream = static_cast<QVLanStream*>(stream);
  lan_stream->SetOption(Socket::OPT_NODELAY, 1);
  lan_stream->SetOption(Socket::OPT_SNDBUF, kSocketBufferBytes);
  lan_stream->SetOption(Socket::OPT_RCVBUF, kSocketBufferBytes);
  LOG(LS_INFO) << "Host - OnAcceptEvent, adddr:" << from.IPAsString();
  unsigned type = 0;
  // Emitted without the lock, so the receiver may call GetStream, which does not find this stream
  // yet: it is entered only once its type is known.
  SignalStreamAccepted(stream, &type);
  if (type == 0) {
    LOG(LS_WARNING) << "Host - OnAcceptEvent, stream not expected - closed";
    // Closed explicitly, since a receiver may have kept a reference that would hold the connection
    // open after the drop below.
    stream->Close();
  } else {
    AddEntry(type, from, stream);
  }
  DropStream(stream);
}
