#ifndef BASE_STREAMINTERFACE_H_
#define BASE_STREAMINTERFACE_H_

#include <cstddef>
#include <string>

#include "base/sigslot.h"

namespace talk_base {

enum StreamState { SS_CLOSED, SS_OPENING, SS_OPEN };

// Results of stream operations.
enum StreamResult { SR_ERROR = 0, SR_SUCCESS = 1, SR_BLOCK = 2, SR_EOS = 3 };

// Events reported through SignalEvent, as a bit mask.
enum StreamEvent { SE_OPEN = 1, SE_READ = 2, SE_WRITE = 4, SE_CLOSE = 8 };

// A byte stream. Read and Write move at most the given number of bytes and
// say how many they moved; SR_BLOCK means nothing could be moved now.
class StreamInterface {
 public:
  StreamInterface() = default;
  StreamInterface(const StreamInterface&) = delete;
  StreamInterface& operator=(const StreamInterface&) = delete;
  virtual ~StreamInterface() = default;

  virtual StreamState GetState() const = 0;
  virtual StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) = 0;
  virtual StreamResult Write(const void* data, size_t data_len, size_t* written,
                             int* error) = 0;
  virtual void Close() = 0;

  virtual bool GetSize(size_t* size) const { return false; }
  virtual bool GetPosition(size_t* position) const { return false; }
  virtual bool SetPosition(size_t position) { return false; }
  virtual bool Flush() { return false; }

  // Repeats Write until everything is written or a call does not succeed.
  // `written` receives the bytes written in all.
  StreamResult WriteAll(const void* data, size_t data_len, size_t* written, int* error);
  // Repeats Read until the buffer is full or a call does not succeed.
  StreamResult ReadAll(void* buffer, size_t buffer_len, size_t* read, int* error);

  // (stream, events, error)
  sigslot::signal<StreamInterface*, int, int> SignalEvent;
};

}  // namespace talk_base

#endif  // BASE_STREAMINTERFACE_H_
