#ifndef APP_CORE_UTF8TEXT_H_
#define APP_CORE_UTF8TEXT_H_

#include <string>

// Checks texts that come from files: strict UTF-8, without overlong forms,
// surrogates or code points above U+10FFFF.
//
// Threads: no state; any thread.
class Utf8Text {
 public:
  static bool IsValid(const std::string& text);
};

#endif  // APP_CORE_UTF8TEXT_H_
