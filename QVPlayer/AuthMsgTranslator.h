#ifndef QVPLAYER_AUTHMSGTRANSLATOR_H_
#define QVPLAYER_AUTHMSGTRANSLATOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "QVPlayer/Broker_MSG_Auth.h"

namespace buzz {
class XmlElement;
}

// Turns the payload of an authentication message record into the bytes of
// one encoding and back. The header's format byte names the encoding; a
// translator is cheap and is made for each message.
class AuthMsgTranslator {
 public:
  enum Kind { kRequest = 0, kResponse = 1 };

  virtual ~AuthMsgTranslator() = default;

  // Encodes the request or the response payload of `message` into `out`
  // and returns the number of bytes, or -1 (with `out` empty) when the
  // record cannot be encoded faithfully. `extra` is an element the XML form
  // appends to a response (the host's channel information); it is copied,
  // not taken, and other forms ignore it.
  virtual int Serialize(Kind kind, const Broker_MSG_Auth& message, std::vector<uint8_t>* out,
                        const buzz::XmlElement* extra) = 0;

  // Decodes `length` bytes of the given kind into `message`, which should be
  // zero. False when they are not a message of that kind; `message` is then
  // left exactly as it was, so nothing half-read is ever taken for an answer.
  virtual bool Parse(Kind kind, Broker_MSG_Auth* message, const uint8_t* bytes,
                     size_t length) = 0;

  // The translator for a header's format byte: non-zero the XML form, 0 the
  // fixed form.
  static std::unique_ptr<AuthMsgTranslator> ForFormat(uint8_t format);
};

#endif  // QVPLAYER_AUTHMSGTRANSLATOR_H_
