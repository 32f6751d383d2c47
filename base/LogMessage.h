#ifndef BASE_LOGMESSAGE_H_
#define BASE_LOGMESSAGE_H_

#include <sstream>
#include <string>

namespace talk_base {

class StreamInterface;

// From the most to the least detailed.
enum LoggingSeverity { LS_SENSITIVE, LS_VERBOSE, LS_INFO, LS_WARNING, LS_ERROR, NO_LOGGING };

enum LogErrorContext { ERRCTX_NONE, ERRCTX_ERRNO };

// One log line. The text collected through stream() is written whole, under
// one process-wide lock, when the object is destroyed: to the debug output
// (stderr) and to the log stream, each when the severity reaches its minimum.
//
// A line reads "[SSS:mmm] " (seconds since logging began, zero-filled to at
// least three digits, and milliseconds), optionally "[thread] ", then for
// warnings and errors "Warning(file.cpp:12): " or "Error(file.cpp:12): ",
// the message, and with an error context ": <errno text> [<errno>]".
class LogMessage {
 public:
  LogMessage(const char* file, int line, LoggingSeverity sev,
             LogErrorContext err_ctx = ERRCTX_NONE, int err = 0);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return print_stream_; }

  // Whether a line of this severity goes anywhere.
  static bool Loggable(LoggingSeverity sev);
  // Minimum severity of the debug output; NO_LOGGING switches it off.
  static void LogToDebug(int min_sev);
  // Makes `stream` the log stream (owned; the previous one is deleted).
  // Null removes the log stream.
  static void LogToStream(StreamInterface* stream, int min_sev);
  static void LogTimestamps(bool on);
  static void LogThreads(bool on);
  static int GetLogToDebug();
  static int GetLogToStream();

  static const char* SeverityName(LoggingSeverity sev);

 private:
  LoggingSeverity severity_;
  LogErrorContext err_ctx_;
  int err_;
  std::ostringstream print_stream_;
};

// Swallows the stream of a line that is not logged.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

}  // namespace talk_base

#define LOG_SEVERITY_PRECONDITION(sev) \
  !(talk_base::LogMessage::Loggable(sev)) ? (void)0 : talk_base::LogMessageVoidify()&

#define LOG(sev)                                              \
  LOG_SEVERITY_PRECONDITION(talk_base::sev)                   \
  talk_base::LogMessage(__FILE__, __LINE__, talk_base::sev).stream()

// A line whose severity is a variable.
#define LOG_V(sev) \
  LOG_SEVERITY_PRECONDITION(sev) talk_base::LogMessage(__FILE__, __LINE__, sev).stream()

// A line beginning with a tag: "Tag: message".
#define LOG_TAG(sev, tag) LOG(sev) << tag << ": "

// A line beginning with the function's name.
#define LOG_F(sev) LOG(sev) << __FUNCTION__ << ": "

// A line that ends with the text of `err`, or of errno.
#define LOG_E(sev, err)                                                              \
  LOG_SEVERITY_PRECONDITION(talk_base::sev)                                          \
  talk_base::LogMessage(__FILE__, __LINE__, talk_base::sev, talk_base::ERRCTX_ERRNO, \
                        err)                                                         \
      .stream()
#define LOG_ERRNO(sev) LOG_E(sev, errno)

#endif  // BASE_LOGMESSAGE_H_
