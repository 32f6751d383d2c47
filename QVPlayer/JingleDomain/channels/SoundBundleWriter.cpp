/*
 * Builds a bundle frame by frame in a fixed buffer; a refused frame changes nothing, and a 10-byte
 * one advances position_ by 14.
 */
#include "QVPlayer/JingleDomain/channels/SoundBundleWriter.h"

#include <cstring>

#include "base/ByteOrder.h"

namespace qvjingle {

bool SoundBundleWriter::Append(const uint8_t* payload, uint32_t length) {
  if (full() || !Fits(length)) return false;
  talk_base::PutLittleEndian32(&buffer_[position_], length);
  if (length > 0) std::memcpy(&buffer_[position_ + kLengthSize], payload, length);
  position_ += kLengthSize + length;
  ++count_;
  return true;
}

}  // namespace qvjingle
