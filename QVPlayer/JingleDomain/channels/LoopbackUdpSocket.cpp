/*
 * Wraps a non-blocking IPv4 datagram socket bound to the loopback address. The constructor binds
 * it and records its port, which the other end passes to ConnectTo; Send needs that pairing, as it
 * names no destination. A failed setup leaves the descriptor at -1, which the methods check first.
 */
#include "QVPlayer/JingleDomain/channels/LoopbackUdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvjingle {

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

LoopbackUdpSocket::LoopbackUdpSocket() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return;
  // Port 0 asks the kernel to choose; getsockname then reads the choice back.
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof(address);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
}

LoopbackUdpSocket::~LoopbackUdpSocket() {
  if (fd_ >= 0) close(fd_);
}

bool LoopbackUdpSocket::ConnectTo(uint16_t port) {
  if (fd_ < 0 || port == 0) return false;
  const sockaddr_in address = Loopback(port);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return false;
  // connect() filters what comes from now on, not what is queued already.
  char discarded[1];
  // An empty datagram returns 0 and must not end the loop; it ends at -1, which a non-blocking
  // socket gives once the queue is empty.
  while (recv(fd_, discarded, sizeof(discarded), MSG_TRUNC) >= 0) {
  }
  return true;
}

bool LoopbackUdpSocket::SetReceiveBuffer(int bytes) {
  return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) == 0;
}

int LoopbackUdpSocket::Send(const void* data, size_t length) {
  if (fd_ < 0) return -1;
  const ssize_t sent = send(fd_, data, length, MSG_NOSIGNAL);
  return sent < 0 ? -1 : static_cast<int>(sent);
}

int LoopbackUdpSocket::Receive(void* buffer, size_t capacity) {
  if (fd_ < 0) return -1;
  // MSG_TRUNC returns the datagram's full length: 1500 bytes read into 1200 give 1500, hence -2.
  const ssize_t received = recv(fd_, buffer, capacity, MSG_TRUNC);
  if (received < 0) return -1;
  if (static_cast<size_t>(received) > capacity) return -2;
  return static_cast<int>(received);
}

}  // namespace qvjingle
