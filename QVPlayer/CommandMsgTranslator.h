#ifndef QVPLAYER_COMMANDMSGTRANSLATOR_H_
#define QVPLAYER_COMMANDMSGTRANSLATOR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/QVObj.h"

// Turns a command or a command return into the text that travels behind the
// 6-byte message header, and back. A command is its name, whether it asks
// for a return, its typed arguments and, on the authorised road, the
// sender's user name and password; a return is the command's name and its
// typed results. One translator is shared by every thread of the command
// service, so implementations serialise their operations themselves.
class CommandMsgTranslator {
 public:
  enum Kind { kCommand = 0, kReturn = 1 };

  virtual ~CommandMsgTranslator() = default;

  // Encodes into `out` and returns the number of bytes, or -1 (with `out`
  // empty) when the message cannot be encoded faithfully or would not fit
  // the header's 16-bit length. For kCommand `values` are the arguments and
  // `want_return` is sent along; for kReturn `values` are the results.
  virtual int Serialize(Kind kind, const std::string& name, const QVObjMap& values,
                        bool want_return, std::vector<uint8_t>* out) = 0;

  // Decodes `length` bytes. Commands and returns are read by the same rules;
  // a return has no return flag, so `want_return` reads false. On failure the
  // name stays empty and `values` keeps what was read before the fault.
  virtual bool Parse(Kind kind, const uint8_t* bytes, size_t length, std::string* name,
                     QVObjMap* values, bool* want_return) = 0;

  // The authorised form: a command also carries the user name and the
  // password (already the digest the peer expects, or empty); a return is
  // the same as in the plain form.
  virtual int SerializeAuthorized(Kind kind, const std::string& name, const QVObjMap& values,
                                  bool want_return, std::vector<uint8_t>* out,
                                  const std::string& user_name, const std::string& password) = 0;
  virtual bool ParseAuthorized(Kind kind, const uint8_t* bytes, size_t length, std::string* name,
                               QVObjMap* values, bool* want_return, std::string* user_name,
                               std::string* password) = 0;
};

#endif  // QVPLAYER_COMMANDMSGTRANSLATOR_H_
