// libFuzzer target for the data receiver's reading of headers and payloads:
// whatever arrives, the reader ends at the end of the input, and every
// packet it hands on lies within what arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "QVPlayer/DataManager.h"
#include "QVPlayer/DataReceiver.h"
#include "QVPlayer/QVDataHandler.h"
#include "QVPlayer/QVStream.h"
#include "base/LogMessage.h"

namespace {

// The fuzz input as a receive stream that ends after its last byte.
class InputStream : public QVStream {
 public:
  InputStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Stays open even after the last byte, so a reader learns of the end only from the SR_EOS of a
  // read.
  talk_base::StreamState GetState() const override { return talk_base::SS_OPEN; }
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override {
    return ReadWithTimeout(buffer, length, read, error, 0, 0);
  }
  talk_base::StreamResult Write(const void*, size_t, size_t*, int* error) override {
    if (error) *error = 1;
    return talk_base::SR_ERROR;
  }
  void Close() override {}
  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int*, int,
                                          int) override {
    // offset_ never passes size_, so the subtraction cannot wrap. With 10 bytes of input and
    // offset_ at 8, a read of 4 copies 2 and returns SR_EOS.
    const size_t piece = length < size_ - offset_ ? length : size_ - offset_;
    std::memcpy(buffer, data_ + offset_, piece);
    offset_ += piece;
    if (read) *read = piece;
    // A read of length 0 counts as complete, even at the end of the input.
    return piece == length ? talk_base::SR_SUCCESS : talk_base::SR_EOS;
  }
  talk_base::StreamResult WriteWithTimeout(const void* data, size_t length, size_t* written,
                                           int* error, int) override {
    return Write(data, length, written, error);
  }
  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                  int) override {
    return ReadWithTimeout(buffer, length, read, error, 0, 0);
  }
  talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written,
                                   int* error) override {
    return Write(data, length, written, error);
  }

  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  const size_t size_;
  size_t offset_ = 0;
};

class CheckingHandler : public QVDataHandler {
 public:
  explicit CheckingHandler(size_t input_size) : input_size_(input_size) {}
  void OnData(int, int event, void* data, int size, int) override {
    // Other events leave before the free below, so their data pointer is not touched.
    if (event != kReceived) return;
    // The payload and 8 more bytes must fit in the input: of 20 bytes, a size of 12 passes and 13
    // traps. The sign is tested first because -4, cast and increased by 8, would wrap round to 4
    // and pass.
    if (size < 0 || static_cast<size_t>(size) + 8 > input_size_) __builtin_trap();
    std::free(data);
  }

 private:
  const size_t input_size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initialiser runs once per process, so logging is switched off before the first input
  // and not again for each one.
  static const bool quiet = [] {
    talk_base::LogMessage::LogToDebug(talk_base::NO_LOGGING);
    return true;
  }();
  (void)quiet;
  // Declared before the manager so that it is destroyed after it; the manager is given its address
  // for tickets 0 to 3.
  CheckingHandler handler(size);
  DataManager manager;
  manager.Init();
  for (int ticket = 0; ticket < 4; ++ticket) manager.RegisterTicket(ticket, &handler);
  InputStream* stream = new InputStream(data, size);
  // This reference spans the receiver's whole life. The inner block destroys the receiver before
  // Release gives the reference back.
  stream->AddRef();
  {
    DataReceiver receiver(&manager, stream);
    receiver.ReceiveAll();
  }
  stream->Release();
  return 0;
}
