/*
 * Builds one log line in an object's own string stream and writes it out in a single piece at the
 * end of its life. The constructor puts down the prefix, the caller streams the message, and the
 * destructor adds any error text and the newline before it takes the lock. Settings live in one
 * shared configuration, which the static setters change and each line consults.
 */
#include "base/LogMessage.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/StreamInterface.h"

namespace talk_base {
namespace {

// Process-wide logging configuration. The atomics let Loggable() be asked
// without the lock; the lock keeps each line whole and guards the stream.
struct LogConfig {
  std::mutex mutex;
  std::unique_ptr<StreamInterface> stream;
  std::atomic<int> debug_min{LS_INFO};
  std::atomic<int> stream_min{NO_LOGGING};
  std::atomic<bool> timestamps{true};
  std::atomic<bool> threads{false};
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Built by the first caller, whichever thread that is, and the clock that timestamps count from
// starts then.
LogConfig& Config() {
  static LogConfig* config = new LogConfig;  // never destroyed: logging works until exit
  return *config;
}

// Turns "a/b/c.cpp" into "c.cpp"; a path without a slash comes back whole. The result points into
// `path`.
const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

std::string ErrnoText(int err) {
  char buffer[256];
  // GNU strerror_r returns the text, which may not be in the buffer.
  const char* text = strerror_r(err, buffer, sizeof(buffer));
  return text ? text : "unknown error";
}

}  // namespace

LogMessage::LogMessage(const char* file, int line, LoggingSeverity sev,
                       LogErrorContext err_ctx, int err)
    : severity_(sev), err_ctx_(err_ctx), err_(err) {
  LogConfig& config = Config();
  if (config.timestamps) {
    // With 61234 ms elapsed the stamp is "[061:234] ".
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - config.start)
                             .count();
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "[%03lld:%03lld] ", static_cast<long long>(elapsed / 1000),
                  static_cast<long long>(elapsed % 1000));
    print_stream_ << stamp;
  }
  if (config.threads) {
    char mark[32];
    std::snprintf(mark, sizeof(mark), "[%lx] ", static_cast<unsigned long>(pthread_self()));
    print_stream_ << mark;
  }
  if (sev >= LS_WARNING) {
    print_stream_ << SeverityName(sev) << "(" << BaseName(file) << ":" << line << "): ";
  }
}

LogMessage::~LogMessage() {
  // The error number was taken at construction, so calls made while the message was streamed
  // cannot change it.
  if (err_ctx_ == ERRCTX_ERRNO) {
    print_stream_ << ": " << ErrnoText(err_) << " [" << err_ << "]";
  }
  print_stream_ << "\n";
  const std::string text = print_stream_.str();
  LogConfig& config = Config();
  std::lock_guard<std::mutex> lock(config.mutex);
  // Loggable passes a line that either output wants, so each minimum is tested again: with debug
  // at LS_WARNING and the stream at LS_INFO, an info line reaches the stream alone.
  if (severity_ >= config.debug_min) {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  if (config.stream && severity_ >= config.stream_min) {
    config.stream->WriteAll(text.data(), text.size(), nullptr, nullptr);
  }
}

bool LogMessage::Loggable(LoggingSeverity sev) {
  LogConfig& config = Config();
  return sev >= config.debug_min || sev >= config.stream_min;
}

void LogMessage::LogToDebug(int min_sev) { Config().debug_min = min_sev; }

void LogMessage::LogToStream(StreamInterface* stream, int min_sev) {
  LogConfig& config = Config();
  std::lock_guard<std::mutex> lock(config.mutex);
  // The old stream is deleted under the lock, so no line is halfway through writing to it.
  config.stream.reset(stream);
  // Without a stream the minimum goes above LS_ERROR, so Loggable stops passing lines on its
  // account.
  config.stream_min = stream ? min_sev : static_cast<int>(NO_LOGGING);
}

void LogMessage::LogTimestamps(bool on) { Config().timestamps = on; }

void LogMessage::LogThreads(bool on) { Config().threads = on; }

int LogMessage::GetLogToDebug() { return Config().debug_min; }

int LogMessage::GetLogToStream() { return Config().stream_min; }

const char* LogMessage::SeverityName(LoggingSeverity sev) {
  switch (sev) {
    case LS_SENSITIVE: return "Sensitive";
    case LS_VERBOSE: return "Verbose";
    case LS_INFO: return "Info";
    case LS_WARNING: return "Warning";
    case LS_ERROR: return "Error";
    default: return "";
  }
}

}  // namespace talk_base
