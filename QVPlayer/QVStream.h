#ifndef QVPLAYER_QVSTREAM_H_
#define QVPLAYER_QVSTREAM_H_

#include <atomic>
#include <cstddef>

#include "base/StreamInterface.h"
#include "base/sigslot.h"
#include "QVPlayer/QVStreamType.h"

// A bidirectional byte stream of a session: the LAN's TCP stream, the
// internet domain's channels. Besides the non-blocking Read and Write of
// talk_base::StreamInterface it reads and writes with time-outs in seconds
// and is reference-counted.
//
// Reference counting: a new stream has the count 0. Whoever keeps a stream
// beyond the call that handed it over takes a reference with AddRef and gives
// it back with Release; the Release that takes the count from 1 to 0
// destroys the stream. The count is atomic, so references may be taken and
// given back on any thread. Streams are therefore always made with new.
//
// A stream may be read on one thread and written or closed on another; a
// Close from another thread wakes a blocked ReadWithTimeout or
// WriteWithTimeout.
class QVStream : public talk_base::StreamInterface, public sigslot::has_slots<> {
 public:
  QVStream() = default;
  ~QVStream() override;

  // The library's buffer, position and size operations keep their defaults
  // (none).

  int GetRefCount() const;
  // Returns the new count.
  int AddRef();
  // When this gives back the last reference the stream destroys itself.
  void Release();

  // Blocks until the whole length is read (SR_SUCCESS, *read == length), the
  // time-out passes (SR_BLOCK, *read holds the bytes read so far) or the
  // stream fails (SR_ERROR, *error set). Seconds below 0 wait without limit;
  // seconds and microseconds both 0 mean the stream's read time-out.
  virtual talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read,
                                                  int* error, int seconds, int microseconds) = 0;
  // The same for writing; seconds 0 mean the stream's write time-out, below 0
  // no limit.
  virtual talk_base::StreamResult WriteWithTimeout(const void* data, size_t length,
                                                   size_t* written, int* error, int seconds) = 0;
  // Sets both the read and the write time-out, in seconds.
  virtual void SetTimeout(int seconds);
  // Repeats ReadWithTimeout until the whole length arrived or maxTries waits
  // passed without data.
  virtual talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                          int maxTries) = 0;
  // Repeats WriteWithTimeout until every byte is written or the stream fails.
  virtual talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written,
                                           int* error) = 0;

 protected:
  int read_timeout() const { return read_timeout_.load(); }
  int write_timeout() const { return write_timeout_.load(); }

 private:
  std::atomic<int> ref_count_{0};
  // Set on any thread, read by the threads that block on the stream.
  std::atomic<int> read_timeout_{0};
  std::atomic<int> write_timeout_{0};
};

#endif  // QVPLAYER_QVSTREAM_H_
