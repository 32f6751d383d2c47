/*
 * Runs the IPv4 socket calls on a descriptor and keeps the connection state, the last error and
 * the set of enabled events. The system calls on an open descriptor go through descriptor_.Use.
 * Connect either connects directly or first starts a resolver, whose result comes back through
 * OnResolveResult to ConnectAtOnce. Sends, receives and accepts enable the events that the
 * manager's loop should report next. The wait methods instead poll this one socket together with a
 * wake-up pipe, which Close signals to end them.
 */
#include "common/QVSocket/QVSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/LogMessage.h"
#include "common/QVSocket/QVAsyncResolver.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "common/QVSocket/QVSocketManager.h"

using talk_base::DE_ACCEPT;
using talk_base::DE_CONNECT;
using talk_base::DE_READ;
using talk_base::DE_WRITE;
using talk_base::IsBlockingError;
using talk_base::SocketAddress;

namespace {

sockaddr* AsSockAddr(sockaddr_in* addr) { return reinterpret_cast<sockaddr*>(addr); }

}  // namespace

// Takes over a descriptor that is assumed to be connected already. If its type cannot be read, it
// is treated as not UDP.
QVSocket::QVSocket(QVSocketManager* manager, int descriptor) : manager_(manager) {
  if (descriptor == -1) return;
  descriptor_.Adopt(descriptor);
  state_ = CS_CONNECTED;
  enabled_events_ = DE_READ | DE_WRITE;
  int type = 0;
  socklen_t length = sizeof(type);
  udp_ = ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

QVSocket::~QVSocket() { Close(); }

// Must directly follow the system call, before anything else can change errno. A result of 0 or
// more clears the previous error.
void QVSocket::RecordError(int result) { error_ = result < 0 ? errno : 0; }

SocketAddress QVSocket::GetLocalAddress() const {
  sockaddr_in addr{};
  socklen_t length = sizeof(addr);
  int used_fd = -1;
  const int result = descriptor_.Use([&](int fd) {
    used_fd = fd;
    return ::getsockname(fd, AsSockAddr(&addr), &length);
  });
  SocketAddress local;
  if (result < 0) {
    LOG(LS_WARNING) << "GetLocalAddress: unable to get local addr, socket=" << used_fd;
    return local;
  }
  local.FromSockAddr(addr);
  return local;
}

SocketAddress QVSocket::GetRemoteAddress() const {
  sockaddr_in addr{};
  socklen_t length = sizeof(addr);
  int used_fd = -1;
  const int result = descriptor_.Use([&](int fd) {
    used_fd = fd;
    return ::getpeername(fd, AsSockAddr(&addr), &length);
  });
  SocketAddress remote;
  if (result < 0) {
    LOG(LS_WARNING) << "GetRemoteAddress: unable to get remote addr, socket=" << used_fd;
    return remote;
  }
  remote.FromSockAddr(addr);
  return remote;
}

int QVSocket::Bind(const SocketAddress& addr) {
  sockaddr_in native;
  addr.ToSockAddr(&native);
  const int result =
      descriptor_.Use([&](int fd) { return ::bind(fd, AsSockAddr(&native), sizeof(native)); });
  RecordError(result);
  return result;
}

// A result of 0 means connected or still under way; the caller learns the outcome from the connect
// or close signal. Without an open descriptor a stream socket is created first.
int QVSocket::Connect(const SocketAddress& addr) {
  if (!descriptor_.IsOpen() && !Create(SOCK_STREAM)) return -1;
  if (!addr.IsUnresolved()) return ConnectAtOnce(addr);
  // A look-up sets CS_CONNECTING, so a second Connect by name during it fails with EALREADY
  // instead of replacing the running resolver.
  if (state_ != CS_CLOSED) {
    error_ = EALREADY;
    return -1;
  }
  LOG(LS_VERBOSE) << "Resolving addr in QVSocket::Connect";
  // The callback may hold a plain `this` because the socket owns the resolver, and destroying the
  // resolver unregisters it and joins its worker.
  resolver_ = std::make_unique<QVAsyncResolver>(
      manager_,
      [this](const SocketAddress& resolved, int error) { OnResolveResult(resolved, error); });
  resolver_->Start(addr);
  state_ = CS_CONNECTING;
  return 0;
}

int QVSocket::ConnectAtOnce(const SocketAddress& addr) {
  sockaddr_in native;
  addr.ToSockAddr(&native);
  const int result =
      descriptor_.Use([&](int fd) { return ::connect(fd, AsSockAddr(&native), sizeof(native)); });
  RecordError(result);
  if (result == 0) {
    state_ = CS_CONNECTED;
  } else if (IsBlockingError(error_)) {
    // The attempt goes on in the background. DE_CONNECT reports its success, and
    // QVAsyncSocket::OnPreEvent then sets CS_CONNECTED.
    state_ = CS_CONNECTING;
    EnableEvents(DE_CONNECT);
  } else {
    return -1;
  }
  EnableEvents(DE_READ | DE_WRITE);
  return 0;
}

void QVSocket::OnResolveResult(const SocketAddress& address, int error) {
  // Called by the resolver itself: it is destroyed when this returns.
  const std::unique_ptr<QVAsyncResolver> finished = std::move(resolver_);
  // With resolver_ already emptied, the Close below cannot destroy the resolver in the middle of
  // its own callback.
  if (error == 0) {
    if (ConnectAtOnce(address) < 0) error = error_;
  } else {
    Close();
  }
  if (error != 0) {
    // Close may have replaced error_ with its own result, so the look-up's error is put back
    // before receivers can read it.
    error_ = error;
    SignalCloseEvent(this, error);
  }
}

// MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE. The
// returned count may be less than `length`, and the caller must then send the rest.
int QVSocket::Send(const void* data, size_t length) {
  const int sent = static_cast<int>(
      descriptor_.Use([&](int fd) { return ::send(fd, data, length, MSG_NOSIGNAL); }));
  RecordError(sent);
  if (sent < 0 && IsBlockingError(error_)) EnableEvents(DE_WRITE);
  return sent;
}

int QVSocket::SendTo(const void* data, size_t length, const SocketAddress& addr) {
  sockaddr_in native;
  addr.ToSockAddr(&native);
  const int sent = static_cast<int>(descriptor_.Use([&](int fd) {
    return ::sendto(fd, data, length, MSG_NOSIGNAL, AsSockAddr(&native), sizeof(native));
  }));
  RecordError(sent);
  if (sent < 0 && IsBlockingError(error_)) EnableEvents(DE_WRITE);
  return sent;
}

int QVSocket::Recv(void* buffer, size_t length) {
  const int received =
      static_cast<int>(descriptor_.Use([&](int fd) { return ::recv(fd, buffer, length, 0); }));
  // Zero bytes for a non-empty request means the peer ended the stream; a request for zero bytes
  // may return 0 without that meaning.
  if (received == 0 && length != 0) {
    LOG(LS_WARNING) << "EOF from socket; deferring close event";
    // The loop must look at the socket again to deliver the close event.
    EnableEvents(DE_READ);
    // recv set no errno here, so an error is supplied to go with the -1.
    error_ = EPIPE;
    return -1;
  }
  RecordError(received);
  if (received >= 0) {
    EnableEvents(DE_READ);
    return received;
  }
  const int error = error_;
  // A UDP error can stem from one earlier datagram, such as a refused one, and the socket stays
  // usable, so reading remains enabled. A stream stays enabled only after a blocking error.
  if (IsBlockingError(error) || udp_) EnableEvents(DE_READ);
  if (!IsBlockingError(error)) LOG_TAG(LS_ERROR, "Recv") << "Error = " << error;
  return -1;
}

int QVSocket::RecvFrom(void* buffer, size_t length, SocketAddress* from) {
  sockaddr_in sender{};
  socklen_t sender_length = sizeof(sender);
  const int received = static_cast<int>(descriptor_.Use([&](int fd) {
    return ::recvfrom(fd, buffer, length, 0, AsSockAddr(&sender), &sender_length);
  }));
  RecordError(received);
  // Unlike in Recv, 0 is an ordinary result here: an empty datagram.
  if (received >= 0) {
    if (from) from->FromSockAddr(sender);
    EnableEvents(DE_READ);
    return received;
  }
  const int error = error_;
  if (IsBlockingError(error) || udp_) EnableEvents(DE_READ);
  if (!IsBlockingError(error)) LOG_TAG(LS_VERBOSE, "RecvFrom") << "Error = " << error;
  return -1;
}

int QVSocket::Listen(int backlog) {
  const int result = descriptor_.Use([&](int fd) { return ::listen(fd, backlog); });
  RecordError(result);
  if (result == 0) {
    // A listening socket is also kept in CS_CONNECTING; there is no separate state for it here.
    state_ = CS_CONNECTING;
    EnableEvents(DE_ACCEPT);
  }
  return result;
}

talk_base::AsyncSocket* QVSocket::Accept(SocketAddress* from) {
  sockaddr_in peer{};
  socklen_t peer_length = sizeof(peer);
  const int accepted =
      descriptor_.Use([&](int fd) { return ::accept(fd, AsSockAddr(&peer), &peer_length); });
  RecordError(accepted);
  if (accepted < 0) {
    // A connection that went away before it was taken must not stop the
    // listener from reporting the next one.
    if (IsBlockingError(error_) || error_ == ECONNABORTED) EnableEvents(DE_ACCEPT);
    return nullptr;
  }
  EnableEvents(DE_ACCEPT);
  if (from) from->FromSockAddr(peer);
  // The caller owns the new socket, which its constructor registers with the same manager and
  // makes non-blocking.
  return new QVAsyncSocket(manager_, accepted);
}

int QVSocket::Close() {
  // Makes repeated calls harmless: the destructors of QVAsyncSocket and QVSocket both close.
  if (!descriptor_.IsOpen()) return 0;
  // Wakes the single-socket waits before the descriptor goes.
  wakeup_.Signal();
  const int result = descriptor_.Close();
  RecordError(result);
  state_ = CS_CLOSED;
  enabled_events_ = 0;
  // Destroying the resolver joins its worker, so closing during a look-up blocks until the look-up
  // ends.
  resolver_.reset();
  return result;
}

int QVSocket::EstimateMTU(uint16_t* mtu) {
  if (GetRemoteAddress().IsAny()) {
    error_ = ENOTCONN;
    return -1;
  }
  error_ = EINVAL;
  return -1;
}

// Maps an option to the level and name the system calls take. On false the outputs are untouched,
// and GetOption and SetOption return -1 without changing error_.
bool QVSocket::TranslateOption(Option opt, int* level, int* name) {
  switch (opt) {
    case OPT_DONTFRAGMENT:
      LOG(LS_WARNING) << "Socket::OPT_DONTFRAGMENT not supported.";
      return false;
    case OPT_RCVBUF:
      *level = SOL_SOCKET;
      *name = SO_RCVBUF;
      return true;
    case OPT_SNDBUF:
      *level = SOL_SOCKET;
      *name = SO_SNDBUF;
      return true;
    case OPT_NODELAY:
      *level = IPPROTO_TCP;
      *name = TCP_NODELAY;
      return true;
    case OPT_BROADCAST:
      *level = SOL_SOCKET;
      *name = SO_BROADCAST;
      return true;
    case OPT_KEEPALIVE:
      *level = SOL_SOCKET;
      *name = SO_KEEPALIVE;
      return true;
    case OPT_KEEPIDLE:
      *level = IPPROTO_TCP;
      *name = TCP_KEEPIDLE;
      return true;
    case OPT_REUSEADDR:
      *level = SOL_SOCKET;
      *name = SO_REUSEADDR;
      return true;
    case OPT_KEEPINTVL:
      *level = IPPROTO_TCP;
      *name = TCP_KEEPINTVL;
      return true;
    case OPT_KEEPCNT:
      *level = IPPROTO_TCP;
      *name = TCP_KEEPCNT;
      return true;
    // Counted in milliseconds, unlike the keep-alive idle time and interval, which are in seconds.
    case OPT_USER_TIMEOUT:
      *level = IPPROTO_TCP;
      *name = TCP_USER_TIMEOUT;
      return true;
  }
  return false;
}

int QVSocket::GetOption(Option opt, int* value) {
  int level = 0;
  int name = 0;
  if (!TranslateOption(opt, &level, &name)) return -1;
  socklen_t length = sizeof(*value);
  return descriptor_.Use([&](int fd) { return ::getsockopt(fd, level, name, value, &length); });
}

int QVSocket::SetOption(Option opt, int value) {
  int level = 0;
  int name = 0;
  if (!TranslateOption(opt, &level, &name)) return -1;
  return descriptor_.Use(
      [&](int fd) { return ::setsockopt(fd, level, name, &value, sizeof(value)); });
}

bool QVSocket::Create(int type) {
  // Virtual, so for a QVAsyncSocket this also unregisters the old descriptor before a new one is
  // adopted.
  Close();
  const int fd = ::socket(AF_INET, type, 0);
  RecordError(fd);
  if (fd == -1) return false;
  // A previous Close left the wake-up pipe signalled.
  wakeup_.Reset();
  descriptor_.Adopt(fd);
  udp_ = type == SOCK_DGRAM;
  // A datagram socket can transfer at once; a stream socket gets its events from Connect or
  // Listen.
  if (udp_) EnableEvents(DE_READ | DE_WRITE);
  return true;
}

// With no events enabled, only the wake-up or the time limit ends the wait.
int QVSocket::WaitEnabledEvents(int seconds, int microseconds) {
  return WaitEvents(enabled_events_, seconds, microseconds);
}

int QVSocket::WaitEvents(unsigned events, int seconds, int microseconds) {
  return descriptor_.Use([&](int fd) { return PollDescriptor(fd, events, seconds, microseconds); });
}

// Waits for the socket or the wake-up pipe, whichever comes first. Negative `seconds` waits
// without limit, and `microseconds` is then ignored.
int QVSocket::PollDescriptor(int fd, unsigned events, int seconds, int microseconds) {
  if (fd == -1) return kWaitFailed;
  short socket_events = 0;
  // poll reports a waiting connection as readable and a finished connect as writable.
  if (events & (DE_READ | DE_ACCEPT)) socket_events |= POLLIN;
  if (events & (DE_WRITE | DE_CONNECT)) socket_events |= POLLOUT;
  // A socket asked for nothing is not watched at all (poll would still
  // report its errors and hang-ups).
  pollfd watched[2] = {{socket_events != 0 ? fd : -1, socket_events, 0},
                       {wakeup_.GetDescriptor(), POLLIN, 0}};
  timespec timeout{};
  timespec* limit = nullptr;
  if (seconds >= 0) {
    // Whole seconds are carried over because ppoll rejects a tv_nsec of a billion or more: 1
    // second and 2500000 microseconds become 3 seconds and 500000000 nanoseconds.
    timeout.tv_sec = static_cast<time_t>(seconds) + microseconds / 1000000;
    timeout.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000;
    limit = &timeout;
  }
  const int ready = ::ppoll(watched, 2, limit, nullptr);
  if (ready < 0) {
    error_ = errno;
    return kWaitFailed;
  }
  error_ = 0;
  if (ready == 0) return kWaitTimedOut;
  if ((watched[0].revents | watched[1].revents) & POLLNVAL) {
    error_ = EBADF;
    return kWaitFailed;
  }
  // Tested before the socket's own result, so a wake-up wins even when the socket is ready too.
  // The pipe is not drained here, so later waits also return at once until Create resets it.
  if (watched[1].revents != 0) return kWaitWoken;
  int pending = 0;
  socklen_t length = sizeof(pending);
  // A failed connect also polls as ready, and only the pending error tells it from success.
  // Reading SO_ERROR clears it in the kernel, so error_ keeps the value.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) < 0) {
    error_ = errno;
    return kWaitFailed;
  }
  if (pending != 0) {
    error_ = pending;
    return kWaitFailed;
  }
  return kWaitReady;
}
