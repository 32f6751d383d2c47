#include "QVPlayer/JingleDomain/ChannelReadiness.h"

namespace qvjingle {

void ChannelReadiness::SetJid(const std::string& jid) {
  std::lock_guard<std::mutex> lock(mutex_);
  jid_ = jid;
}

std::string ChannelReadiness::jid() {
  std::lock_guard<std::mutex> lock(mutex_);
  return jid_;
}

void ChannelReadiness::Add(int bits) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flags_ |= bits;
  }
  changed_.notify_all();
}

int ChannelReadiness::flags() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flags_;
}

void ChannelReadiness::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool ChannelReadiness::Wait(const std::string& jid, int mask, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (jid != jid_) return false;
  // Inclusion, not equality: a call whose rvideo channel came first must
  // still answer a wait for its control channel alone.
  changed_.wait_for(lock, timeout, [&] { return closed_ || (flags_ & mask) == mask; });
  return !closed_ && (flags_ & mask) == mask;
}

}  // namespace qvjingle
