/*
 * Opens, reads and writes the TCP socket under an XMPP stream and reports to gloox's handler.
 * connect() resolves the host, tries its addresses in turn against one deadline and leaves the
 * connected descriptor in m_socket. After that recv() does one poll and at most one read a call,
 * while send() loops until all bytes are out. Received data and a lost connection reach the client
 * through handler callbacks, but a failed connect() shows only in its return value.
 */
#include "QVPlayer/JingleDomain/xmpp/QVJingleConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "base/TimeUtils.h"

QVJingleConnection::QVJingleConnection(gloox::ConnectionDataHandler* handler, const gloox::LogSink& log,
                                       const std::string& host, int port, int timeout_ms,
                                       const std::atomic<bool>* cancel)
    : gloox::ConnectionTCPClient(handler, log, host, port),
      host_(host),
      port_(port),
      timeout_ms_(timeout_ms),
      cancel_(cancel) {}

gloox::ConnectionBase* QVJingleConnection::newInstance() const {
  return new QVJingleConnection(m_handler, m_logInstance, host_, port_, timeout_ms_, cancel_);
}

gloox::ConnectionError QVJingleConnection::connect() {
  // A connection that is already up is left alone, and the handler is not told of it a second
  // time.
  if (m_socket >= 0 && m_state > gloox::StateDisconnected) return gloox::ConnNoError;
  m_state = gloox::StateConnecting;
  const int fd = ConnectWithin(timeout_ms_);
  if (fd < 0) {
    m_state = gloox::StateDisconnected;
    // A failed lookup, a refusal, a time-out and a cancel all end here with the same error.
    return gloox::ConnConnectionRefused;
  }
  m_socket = fd;
  m_cancel = false;
  m_state = gloox::StateConnected;
  // The socket and state are set before this call because the handler may send on the connection
  // from inside it.
  if (m_handler) m_handler->handleConnect(this);
  return gloox::ConnNoError;
}

int QVJingleConnection::ConnectWithin(int timeout_ms) const {
  // One deadline covers the lookup and all addresses: with a limit of 10000 ms, a first address
  // that uses 7000 leaves at most 3000 for the next.
  const int64_t deadline = talk_base::TimeMillis64() + timeout_ms;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* address = found; address != nullptr && fd < 0 && !Cancelled(); address = address->ai_next) {
    fd = ConnectOne(address->ai_addr, address->ai_addrlen, deadline);
  }
  freeaddrinfo(found);
  return fd;
}

// A non-blocking connect, waited for in slices so that a cancel ends it;
// the connected socket is made blocking again for gloox's sends, which a
// send time-out bounds.
int QVJingleConnection::ConnectOne(const void* address, unsigned address_length, int64_t deadline_ms) const {
  const auto* target = static_cast<const sockaddr*>(address);
  const int fd = ::socket(target->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  bool connected = ::connect(fd, target, address_length) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waited{fd, POLLOUT, 0};
    for (;;) {
      const int64_t left = deadline_ms - talk_base::TimeMillis64();
      if (left <= 0 || Cancelled()) break;
      // Waits for the shorter of the slice and the time left: 250 ms left gives waits of 100, 100
      // and 50. A slice that runs out, or EINTR, goes round to check the deadline and the flag
      // again.
      const int ready = poll(&waited, 1, static_cast<int>(left < kSliceMs ? left : kSliceMs));
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0) {
        // POLLOUT says only that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t length = sizeof(error);
        connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        break;
      }
    }
  }
  if (!connected) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  timeval send_timeout{kSendTimeoutS, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof(send_timeout));
  return fd;
}

gloox::ConnectionError QVJingleConnection::recv(int timeout) {
  if (m_cancel || m_socket < 0) return gloox::ConnNotConnected;
  pollfd readable{m_socket, POLLIN, 0};
  // Microseconds become whole milliseconds, rounded down: 1500 waits 1 ms and 999 does not wait. A
  // negative value waits without limit.
  const int wait_ms = timeout < 0 ? -1 : timeout / 1000;
  const int ready = poll(&readable, 1, wait_ms);
  if (ready <= 0) return gloox::ConnNoError;
  const ssize_t size = ::recv(m_socket, m_buf, m_bufsize, 0);
  if (size > 0) {
    m_totalBytesIn += size;
    if (m_handler) m_handler->handleReceivedData(this, std::string(m_buf, static_cast<size_t>(size)));
    return gloox::ConnNoError;
  }
  if (size < 0 && (errno == EAGAIN || errno == EINTR)) return gloox::ConnNoError;
  // A read of 0 bytes is the server's orderly close, kept apart from a socket error because the
  // two map to different errors later.
  const gloox::ConnectionError error = size == 0 ? gloox::ConnStreamClosed : gloox::ConnIoError;
  if (m_handler) m_handler->handleDisconnect(this, error);
  return error;
}

bool QVJingleConnection::send(const std::string& data) {
  if (data.empty() || m_socket < 0) return false;
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(m_socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // The send time-out set in ConnectOne also lands here, as EAGAIN: it is not retried, so a
    // server that stops reading loses the connection.
    if (n <= 0) {
      // As gloox's own: a failed send ends the connection.
      if (m_handler) m_handler->handleDisconnect(this, gloox::ConnIoError);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  m_totalBytesOut += static_cast<long>(sent);
  return true;
}
