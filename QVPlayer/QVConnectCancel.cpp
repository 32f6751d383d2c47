/*
 * Keeps a cancelled flag and a wake callback under one lock, so a cancel either runs the attached
 * callback or makes the next attach refuse.
 */
#include "QVPlayer/QVConnectCancel.h"

#include <utility>

#include "QVPlayer/QVStream.h"

bool QVConnectCancel::Attach(QVStream* stream) {
  return Attach([stream] { stream->Close(); });
}

bool QVConnectCancel::Attach(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(lock_);
  if (cancelled_) return false;
  wake_ = std::move(wake);
  return true;
}

void QVConnectCancel::Detach() {
  std::lock_guard<std::mutex> lock(lock_);
  wake_ = nullptr;
}

void QVConnectCancel::Cancel() {
  std::lock_guard<std::mutex> lock(lock_);
  if (cancelled_) return;
  cancelled_ = true;
  // Runs with lock_ held: a wake that called back into this object would deadlock.
  if (wake_) wake_();
}

bool QVConnectCancel::IsCancelled() const {
  std::lock_guard<std::mutex> lock(lock_);
  return cancelled_;
}
