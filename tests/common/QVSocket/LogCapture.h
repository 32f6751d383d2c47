/*
 * Redirects the process's log into a string while an object lives, so a test can look for a
 * message. The constructor silences debug output and attaches a Sink that appends to its owner's
 * text; the destructor undoes both.
 */
#ifndef TESTS_COMMON_QVSOCKET_LOGCAPTURE_H_
#define TESTS_COMMON_QVSOCKET_LOGCAPTURE_H_

#include <mutex>
#include <string>

#include "base/LogMessage.h"
#include "base/StreamInterface.h"

// Collects every log line (verbose and up) while it lives.
class LogCapture {
 public:
  LogCapture() : saved_debug_(talk_base::LogMessage::GetLogToDebug()) {
    talk_base::LogMessage::LogToDebug(talk_base::NO_LOGGING);
    talk_base::LogMessage::LogToStream(new Sink(this), talk_base::LS_VERBOSE);
  }
  ~LogCapture() {
    // Detached before the members go away, since a later Write would lock a destroyed mutex_ and
    // append to a destroyed text_.
    talk_base::LogMessage::LogToStream(nullptr, talk_base::NO_LOGGING);
    talk_base::LogMessage::LogToDebug(saved_debug_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Returns a copy made under the lock, so the caller can search it while other threads go on
  // logging.
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  bool Contains(const std::string& part) { return Text().find(part) != std::string::npos; }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
  }

 private:
  class Sink : public talk_base::StreamInterface {
   public:
    explicit Sink(LogCapture* owner) : owner_(owner) {}
    talk_base::StreamState GetState() const override { return talk_base::SS_OPEN; }
    talk_base::StreamResult Read(void*, size_t, size_t*, int*) override {
      return talk_base::SR_EOS;
    }
    talk_base::StreamResult Write(const void* data, size_t length, size_t* written, int*) override {
      std::lock_guard<std::mutex> lock(owner_->mutex_);
      owner_->text_.append(static_cast<const char*>(data), length);
      // The caller may pass null here; otherwise it is told that the whole length was taken.
      if (written) *written = length;
      return talk_base::SR_SUCCESS;
    }
    void Close() override {}

   private:
    LogCapture* owner_;
  };

  int saved_debug_;
  std::mutex mutex_;  // guards text_, written by whichever thread logs
  std::string text_;
};

#endif  // TESTS_COMMON_QVSOCKET_LOGCAPTURE_H_
