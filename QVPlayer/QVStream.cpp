#include "QVPlayer/QVStream.h"

QVStream::~QVStream() = default;

int QVStream::GetRefCount() const { return ref_count_.load(); }

int QVStream::AddRef() { return ref_count_.fetch_add(1) + 1; }

void QVStream::Release() {
  // Only the thread that gives back the last reference sees 1 here.
  if (ref_count_.fetch_sub(1) == 1) delete this;
}

void QVStream::SetTimeout(int seconds) {
  read_timeout_.store(seconds);
  write_timeout_.store(seconds);
}
