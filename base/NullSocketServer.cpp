/*
 * Puts a thread to sleep on a condition variable until another thread raises a flag or the time
 * runs out.
 */
#include "base/NullSocketServer.h"

#include <chrono>

#include "base/MessageQueue.h"

namespace talk_base {

bool NullSocketServer::Wait(int cms, bool /*process_io*/) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto woken = [this] { return woken_; };
  if (cms < 0) {
    wake_.wait(lock, woken);
  } else {
    wake_.wait_for(lock, std::chrono::milliseconds(cms), woken);
  }
  // Cleared under the lock, so several WakeUps before a Wait end just that one.
  woken_ = false;
  return true;
}

void NullSocketServer::WakeUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  woken_ = true;
  wake_.notify_all();
}

Socket* NullSocketServer::CreateSocket(int /*type*/) { return nullptr; }

AsyncSocket* NullSocketServer::CreateAsyncSocket(int /*type*/) { return nullptr; }

}  // namespace talk_base
