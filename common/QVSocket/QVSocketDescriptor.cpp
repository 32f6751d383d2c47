#include "common/QVSocket/QVSocketDescriptor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

QVSocketDescriptor::~QVSocketDescriptor() {
  Close();
  // Nobody can be using the descriptor once its owner is destroyed.
  for (int fd : closing_) ::close(fd);
}

int QVSocketDescriptor::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_;
}

void QVSocketDescriptor::Adopt(int fd) {
  Close();
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = fd;
}

int QVSocketDescriptor::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ == -1) return 0;
  const int fd = std::exchange(fd_, -1);
  if (users_ == 0) return ::close(fd);
  // Wakes calls blocked on the socket; the peer sees the same end of stream
  // as after a close.
  ::shutdown(fd, SHUT_RDWR);
  closing_.push_back(fd);
  return 0;
}

int QVSocketDescriptor::Acquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++users_;
  return fd_;
}

void QVSocketDescriptor::Release() {
  const int saved_errno = errno;
  std::vector<int> to_close;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--users_ == 0) to_close.swap(closing_);
  }
  for (int fd : to_close) ::close(fd);
  errno = saved_errno;
}
