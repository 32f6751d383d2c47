/*
 * Lets a test see when a stream's life ends, by adding one to a counter that the test owns. The
 * stream reports itself open, yet its reads and writes return SR_BLOCK and leave the output
 * parameters untouched, so a caller must not use the byte count or error.
 */
#ifndef TESTS_QVPLAYER_COUNTINGSTREAM_H_
#define TESTS_QVPLAYER_COUNTINGSTREAM_H_

#include <atomic>

#include "QVPlayer/QVStream.h"

// A stream that moves no bytes and counts its own destructions, for the
// reference-counting tests.
class CountingStream : public QVStream {
 public:
  // The counter is borrowed and must outlive the stream, since the destructor writes to it.
  explicit CountingStream(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~CountingStream() override { destroyed_->fetch_add(1); }

  talk_base::StreamState GetState() const override { return talk_base::SS_OPEN; }
  talk_base::StreamResult Read(void*, size_t, size_t*, int*) override { return talk_base::SR_BLOCK; }
  talk_base::StreamResult Write(const void*, size_t, size_t*, int*) override {
    return talk_base::SR_BLOCK;
  }
  // The state stays SS_OPEN even after this call.
  void Close() override {}
  talk_base::StreamResult ReadWithTimeout(void*, size_t, size_t*, int*, int, int) override {
    return talk_base::SR_BLOCK;
  }
  talk_base::StreamResult WriteWithTimeout(const void*, size_t, size_t*, int*, int) override {
    return talk_base::SR_BLOCK;
  }
  talk_base::StreamResult ReadAll(void*, size_t, size_t*, int*, int) override {
    return talk_base::SR_BLOCK;
  }
  talk_base::StreamResult WriteAll(const void*, size_t, size_t*, int*) override {
    return talk_base::SR_BLOCK;
  }

  using QVStream::read_timeout;
  using QVStream::write_timeout;

 private:
  std::atomic<int>* const destroyed_;
};

#endif  // TESTS_QVPLAYER_COUNTINGSTREAM_H_
