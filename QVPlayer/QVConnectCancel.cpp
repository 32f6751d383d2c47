#include "QVPlayer/QVConnectCancel.h"

#include "QVPlayer/QVStream.h"

bool QVConnectCancel::Attach(QVStream* stream) {
  std::lock_guard<std::mutex> lock(lock_);
  if (cancelled_) return false;
  stream_ = stream;
  return true;
}

void QVConnectCancel::Detach() {
  std::lock_guard<std::mutex> lock(lock_);
  stream_ = nullptr;
}

void QVConnectCancel::Cancel() {
  std::lock_guard<std::mutex> lock(lock_);
  cancelled_ = true;
  if (stream_ != nullptr) stream_->Close();
}

bool QVConnectCancel::IsCancelled() const {
  std::lock_guard<std::mutex> lock(lock_);
  return cancelled_;
}
