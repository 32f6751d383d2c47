#include "common/QVSocket/SocketWakeupDispatcher.h"

#include <unistd.h>

#include "base/LogMessage.h"

SocketWakeupDispatcher::SocketWakeupDispatcher() {
  int fds[2];
  if (::pipe(fds) < 0) {
    LOG_ERRNO(LS_ERROR) << "pipe failed";
    return;
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
}

SocketWakeupDispatcher::~SocketWakeupDispatcher() {
  if (read_fd_ != -1) ::close(read_fd_);
  if (write_fd_ != -1) ::close(write_fd_);
}

void SocketWakeupDispatcher::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (signalled_ || write_fd_ == -1) return;
  const char byte = 0;
  if (::write(write_fd_, &byte, 1) == 1) signalled_ = true;
}

void SocketWakeupDispatcher::OnPreEvent(uint32_t events) { Drain(); }

void SocketWakeupDispatcher::Drain() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!signalled_) return;
  char buffer[4];
  // Signal writes one byte at a time and only while unsignalled, so the byte
  // is there and the read does not block.
  if (::read(read_fd_, buffer, sizeof(buffer)) > 0) signalled_ = false;
}
