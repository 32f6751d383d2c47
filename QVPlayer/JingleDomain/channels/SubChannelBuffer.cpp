/*
 * Keeps the unread bytes at the front of one flat array: arrivals are appended at filled_, and
 * Take copies from the front and shifts the rest down. mutex_ guards the bytes and the closed
 * flag, while signal_ merely tells a waiting reader to look again.
 */
#include "QVPlayer/JingleDomain/channels/SubChannelBuffer.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "base/LogMessage.h"

void SubChannelBuffer::OnDataRecved(const char* payload, size_t length) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const size_t room = kCapacity - filled_;
    // With 32000 bytes held, a 1000-byte payload finds room for 768: its first 768 bytes are kept,
    // the last 232 are lost.
    if (room < length)
      LOG_TAG(LS_ERROR, "OnDataRecved") << "Jingle Domain : Channel buffer overflow";
    const size_t count = std::min(room, length);
    if (count > 0) std::memcpy(data_ + filled_, payload, count);
    filled_ += count;
  }
  signal_.Signal();
}

int SubChannelBuffer::Take(char* buffer, size_t length, int timeout_ms) {
  length = std::min<size_t>(length, INT_MAX);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (filled_ > 0 || length == 0) {
        const size_t count = std::min(length, filled_);
        std::memcpy(buffer, data_, count);
        std::memmove(data_, data_ + count, filled_ - count);
        filled_ -= count;
        return static_cast<int>(count);
      }
      // Checked after the bytes, so data held at the close is handed out before the -1.
      if (closed_) return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A signal may stand for bytes already taken: the loop looks again.
    if (left.count() <= 0 || signal_.TimedWait(static_cast<int>(left.count())) == WaitSignal::kTimedOut)
      return 0;
  }
}

void SubChannelBuffer::Close() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Set before signal_ closes: a reader woken by that close needs this flag to leave its loop.
    closed_ = true;
  }
  signal_.Close();
}

size_t SubChannelBuffer::filled() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return filled_;
}

bool SubChannelBuffer::closed() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return closed_;
}
