#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_SUBCHANNELBUFFER_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_SUBCHANNELBUFFER_H_

#include <cstddef>
#include <mutex>

#include "QVPlayer/JingleDomain/channels/WaitSignal.h"

// The bytes received for one sub-channel of the multi channel that nobody
// takes as they come: kept up to kCapacity (what does not fit is lost, with
// an error line) until a reader takes them.
//
// Threads: OnDataRecved on the channel's pump thread, Close on the
// signalling thread, Take on any reader's thread.
class SubChannelBuffer {
 public:
  static constexpr size_t kCapacity = 32768;

  SubChannelBuffer() = default;
  SubChannelBuffer(const SubChannelBuffer&) = delete;
  SubChannelBuffer& operator=(const SubChannelBuffer&) = delete;

  void OnDataRecved(const char* payload, size_t length);
  // Takes up to `length` bytes, waiting at most `timeout_ms` for some when
  // there are none: the count, 0 after the time-out, -1 once the buffer is
  // closed and empty.
  int Take(char* buffer, size_t length, int timeout_ms);
  // Wakes the readers; what is buffered can still be taken.
  void Close();

  size_t filled();
  bool closed();

 private:
  std::recursive_mutex mutex_;
  char data_[kCapacity] = {};
  size_t filled_ = 0;
  bool closed_ = false;
  WaitSignal signal_;
};

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_SUBCHANNELBUFFER_H_
