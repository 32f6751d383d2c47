#ifndef COMMON_NUMBASEEXCEPTION_H_
#define COMMON_NUMBASEEXCEPTION_H_

#include <exception>

// Thrown by a typed read of the wrong kind. It carries no message: the
// formatted text is logged when the exception is raised.
class NumBaseException : public std::exception {};

// Throws NumBaseException when `condition` is false. The message is
// formatted into 1024 bytes (longer messages are cut) and logged.
void NumBaseCheck(bool condition, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Always throws NumBaseException, after logging the formatted message.
[[noreturn]] void NumBaseThrow(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // COMMON_NUMBASEEXCEPTION_H_
