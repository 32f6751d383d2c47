#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLECALLBACKADAPT_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLECALLBACKADAPT_H_

#include <cstddef>

namespace qvjingle {

// Receives bytes pushed by a reliable channel (or a sub-channel's records):
// the caller sets data and length, then calls Callback, which consumes them
// before it returns; they live only for the call.
//
// Threads: called on the pushing channel's pump thread.
class QVJingleCallBackAdapt {
 public:
  virtual ~QVJingleCallBackAdapt() = default;

  virtual void Callback() = 0;
  // Given a record the adapter was handed; clears the status word.
  virtual void ClearStatus(const void* /*record*/) { status = 0; }

  // Sets data and length and calls Callback.
  void Deliver(const char* bytes, size_t size) {
    data = bytes;
    length = size;
    Callback();
  }

  const char* data = nullptr;
  int status = 0;
  size_t length = 0;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLECALLBACKADAPT_H_
