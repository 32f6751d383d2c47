/*
 * Feeds the manager's wait loop from a socket and turns the loop's events into signals. Register
 * runs once a descriptor is supplied or created, and Close undoes it. In between, OnPreEvent
 * updates the state and OnEvent raises the signals.
 */
#include "common/QVSocket/QVAsyncSocket.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/LogMessage.h"
#include "common/QVSocket/QVSocketManager.h"

using talk_base::DE_ACCEPT;
using talk_base::DE_CLOSE;
using talk_base::DE_CONNECT;
using talk_base::DE_READ;
using talk_base::DE_WRITE;

QVAsyncSocket::QVAsyncSocket(QVSocketManager* manager, int descriptor)
    : QVSocket(manager, descriptor) {
  if (descriptor != -1) Register();
}

QVAsyncSocket::~QVAsyncSocket() { Close(); }

void QVAsyncSocket::Register() {
  manager()->Add(this);
  const int fd = descriptor();
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void QVAsyncSocket::OnPreEvent(uint32_t events) {
  if (events & DE_CONNECT) SetState(CS_CONNECTED);
  if (events & DE_CLOSE) SetState(CS_CLOSED);
}

// An event is disabled before its signal is raised, because the receiver may enable it again from
// inside, as Recv does with DE_READ; disabling afterwards would undo that.
void QVAsyncSocket::OnEvent(uint32_t events, int error) {
  if (events & DE_READ) {
    DisableEvents(DE_READ);
    SignalReadEvent(this);
  }
  if (events & DE_WRITE) {
    DisableEvents(DE_WRITE);
    SignalWriteEvent(this);
  }
  if (events & DE_CONNECT) {
    DisableEvents(DE_CONNECT);
    SignalConnectEvent(this);
  }
  if (events & DE_ACCEPT) {
    DisableEvents(DE_ACCEPT);
    SignalReadEvent(this);
  }
  if (events & DE_CLOSE) {
    DisableEvents(0xff);
    SignalCloseEvent(this, error);
  }
}

bool QVAsyncSocket::IsDescriptorClosed() {
  char byte;
  const ssize_t peeked = ::recv(descriptor(), &byte, 1, MSG_PEEK);
  if (peeked > 0) return false;
  if (peeked == 0) return true;
  switch (errno) {
    case EBADF:
    case ECONNRESET:
      return true;
    default:
      LOG(LS_WARNING) << "Assuming benign blocking error";
      return false;
  }
}

bool QVAsyncSocket::Create(int type) {
  if (!QVSocket::Create(type)) return false;
  Register();
  return true;
}

int QVAsyncSocket::Close() {
  // Unregistered while the descriptor is still open. Create and the destructor also come here with
  // nothing registered, so Remove must accept that.
  manager()->Remove(this);
  return QVSocket::Close();
}
