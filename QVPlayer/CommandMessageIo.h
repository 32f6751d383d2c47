#ifndef QVPLAYER_COMMANDMESSAGEIO_H_
#define QVPLAYER_COMMANDMESSAGEIO_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QVPlayer/Broker_MSG_Auth.h"
#include "base/StreamInterface.h"

class QVStream;

// Commands and returns on a stream: the 6-byte header, then the XML text.
class CommandMessageIo {
 public:
  using Header = Broker_MSG_Auth::HeaderType;

  // Header and text go out in one write, so a failure can never leave a
  // header without its text behind it. False when the text does not fit the
  // header's length or the write fails.
  static bool Write(QVStream* stream, uint16_t type, uint8_t format,
                    const std::vector<uint8_t>& text, int timeout_seconds);
  // The stream's result; `*header` is filled on SR_SUCCESS, and `*read`
  // tells how many header bytes arrived (a short header ends the stream's
  // step). Seconds below 0 wait without limit.
  static talk_base::StreamResult ReadHeader(QVStream* stream, int timeout_seconds,
                                            Header* header, size_t* read, int* error);
  // Reads the header's whole payload into `payload`; false when the stream
  // fails or the time-out passes first.
  static bool ReadPayload(QVStream* stream, const Header& header, int timeout_seconds,
                          std::vector<uint8_t>* payload);
};

#endif  // QVPLAYER_COMMANDMESSAGEIO_H_
