#include "common/QVSocket/QVPosixSignalHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/LogMessage.h"

QVPosixSignalHandler* QVPosixSignalHandler::Instance() {
  static QVPosixSignalHandler* const instance = new QVPosixSignalHandler;
  return instance;
}

QVPosixSignalHandler::QVPosixSignalHandler() {
  for (std::atomic<bool>& flag : received_) flag.store(false);
  int fds[2];
  if (::pipe(fds) < 0) {
    LOG_ERRNO(LS_ERROR) << "pipe failed";
    return;
  }
  // A burst of signals must neither block the handler nor the drain.
  if (::fcntl(fds[0], F_SETFL, O_NONBLOCK) < 0) {
    LOG_ERRNO(LS_WARNING) << "fcntl #1 failed";
  }
  if (::fcntl(fds[1], F_SETFL, O_NONBLOCK) < 0) {
    LOG_ERRNO(LS_WARNING) << "fcntl #2 failed";
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
}

void QVPosixSignalHandler::OnPosixSignal(int signum) { Instance()->RecordSignal(signum); }

void QVPosixSignalHandler::RecordSignal(int signum) {
  // The interrupted code may be about to read errno.
  const int saved_errno = errno;
  if (signum >= 0 && signum < kNumPosixSignals) {
    received_[signum].store(true);
  }
  const char byte = 0;
  if (write_fd_ != -1) {
    // A full pipe already wakes the dispatcher; the byte is not needed then.
    [[maybe_unused]] const ssize_t ignored = ::write(write_fd_, &byte, 1);
  }
  errno = saved_errno;
}

bool QVPosixSignalHandler::IsSignalSet(int signum) const {
  return signum >= 0 && signum < kNumPosixSignals && received_[signum].load();
}

void QVPosixSignalHandler::ClearSignal(int signum) {
  if (signum >= 0 && signum < kNumPosixSignals) received_[signum].store(false);
}
