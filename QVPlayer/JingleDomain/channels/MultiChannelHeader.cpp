/*
 * Writes the record header into the caller's 8 bytes; a payload_length of 300 becomes 2C 01 00 00.
 */
#include "QVPlayer/JingleDomain/channels/MultiChannelHeader.h"

#include "base/ByteOrder.h"

namespace qvjingle {

void MultiChannelHeader::Write(uint8_t* out) const {
  out[0] = kMagic0;
  out[1] = kMagic1;
  out[2] = sub_channel;
  out[3] = 0;
  talk_base::PutLittleEndian32(out + 4, payload_length);
}

}  // namespace qvjingle
