#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_PARSEERROR_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_PARSEERROR_H_

#include <string>

namespace cricket {

// Why a piece of session XML could not be read; the text goes back to the
// peer (in an error answer) and to the log.
struct ParseError {
  std::string text;
};

// Why a description could not be written.
struct WriteError {
  std::string text;
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_PARSEERROR_H_
