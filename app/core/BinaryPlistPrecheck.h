#ifndef APP_CORE_BINARYPLISTPRECHECK_H_
#define APP_CORE_BINARYPLISTPRECHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>

// Looks over a binary property list before libplist parses it. libplist
// 2.2 asserts (ending the process) when it reads a dictionary key that
// holds a NUL, so every string object is checked for one: an archive with
// such a text is refused before it is parsed. The trailer and the offset
// table are checked for bounds on the way.
//
// Threads: no state; any thread.
class BinaryPlistPrecheck {
 public:
  // False, with a reason, for a list whose trailer or offsets are out of
  // bounds or that holds a string with a NUL.
  static bool Check(const uint8_t* bytes, size_t size, std::string* reason);
};

#endif  // APP_CORE_BINARYPLISTPRECHECK_H_
