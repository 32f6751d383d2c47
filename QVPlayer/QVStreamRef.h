#ifndef QVPLAYER_QVSTREAMREF_H_
#define QVPLAYER_QVSTREAMREF_H_

#include <utility>

#include "QVPlayer/QVStream.h"

// One counted reference on a stream, given back when the QVStreamRef goes.
// A hub hands its streams out this way, with the reference taken under its
// own lock, so that a stream that leaves the hub meanwhile stays whole for
// whoever fetched it. release() hands the reference to a holder that keeps
// the bare pointer and gives it back with QVStream::Release later.
class QVStreamRef {
 public:
  QVStreamRef() = default;
  // Takes a reference of its own on `stream` (null: none).
  explicit QVStreamRef(QVStream* stream) : stream_(stream) {
    if (stream_) stream_->AddRef();
  }
  QVStreamRef(const QVStreamRef& other) : QVStreamRef(other.stream_) {}
  QVStreamRef(QVStreamRef&& other) noexcept : stream_(other.release()) {}
  QVStreamRef& operator=(QVStreamRef other) noexcept {
    std::swap(stream_, other.stream_);
    return *this;
  }
  ~QVStreamRef() {
    if (stream_) stream_->Release();
  }

  QVStream* get() const { return stream_; }
  QVStream* operator->() const { return stream_; }
  explicit operator bool() const { return stream_ != nullptr; }

  // The stream, whose reference now belongs to the caller; this holds none.
  QVStream* release() { return std::exchange(stream_, nullptr); }

 private:
  QVStream* stream_ = nullptr;
};

#endif  // QVPLAYER_QVSTREAMREF_H_
