/*
 * Formats a printf-style message into a stack buffer, logs it as an error and throws; the check
 * form returns before any formatting when its condition holds.
 */
#include "common/NumBaseException.h"

#include <cstdarg>
#include <cstdio>

#include "base/LogMessage.h"

namespace {

// Counts the terminating null, so vsnprintf keeps at most 1023 characters.
constexpr size_t kMessageSize = 1024;

[[noreturn]] void LogAndThrow(const char* message) {
  LOG_TAG(LS_ERROR, "NumBaseException") << message;
  throw NumBaseException();
}

}  // namespace

void NumBaseCheck(bool condition, const char* format, ...) {
  if (condition) return;
  char message[kMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  LogAndThrow(message);
}

void NumBaseThrow(const char* format, ...) {
  char message[kMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  LogAndThrow(message);
}
