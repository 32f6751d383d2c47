#include "common/QVSocket/QVAsyncResolver.h"

#include <utility>

#include "common/QVSocket/QVSocketManager.h"

QVAsyncResolver::QVAsyncResolver(QVSocketManager* manager, DoneCallback on_done)
    : QVEventDispatcher(manager), on_done_(std::move(on_done)) {}

QVAsyncResolver::~QVAsyncResolver() {
  // Out of the loop first, so that no event is delivered while this ends.
  manager()->Remove(this);
  if (worker_.joinable()) worker_.join();
}

void QVAsyncResolver::Start(const talk_base::SocketAddress& address) {
  worker_ = std::thread(&QVAsyncResolver::Resolve, this, address);
}

void QVAsyncResolver::Resolve(talk_base::SocketAddress address) {
  int error = 0;
  address.ResolveIP(true, &error);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = address;
    error_ = error;
    done_ = true;
  }
  Signal();
}

void QVAsyncResolver::OnEvent(uint32_t events, int error) {
  talk_base::SocketAddress address;
  int resolve_error = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!done_) return;
    address = result_;
    resolve_error = error_;
  }
  // Moved out because the callback may destroy this object; nothing here is
  // touched afterwards.
  DoneCallback on_done = std::move(on_done_);
  if (on_done) on_done(address, resolve_error);
}
