/*
 * Walks one received packet as a run of length-prefixed frames. Next hands out pointers into the
 * reader's own buffer, so the next Load overwrites them.
 */
#include "QVPlayer/JingleDomain/channels/SoundBundleReader.h"

#include <cstring>

#include "base/ByteOrder.h"

namespace qvjingle {

void SoundBundleReader::Load(const uint8_t* packet, size_t length) {
  const size_t taken = length < buffer_.size() ? length : buffer_.size();
  if (taken > 0) std::memcpy(buffer_.data(), packet, taken);
  Load(taken);
}

bool SoundBundleReader::Next(const uint8_t** payload, uint32_t* length) {
  if (exhausted()) return false;
  const uint32_t announced = talk_base::GetLittleEndian32(&buffer_[position_]);
  // Cannot wrap below zero, since exhausted() left at least four bytes. With 10 bytes loaded, left
  // is 6, and an announced 7 ends the bundle.
  const size_t left = size_ - position_ - kLengthSize;
  if (announced > left) {
    // A length past what arrived: nothing after it can be trusted either.
    position_ = size_;
    return false;
  }
  *payload = &buffer_[position_ + kLengthSize];
  *length = announced;
  position_ += kLengthSize + announced;
  return true;
}

}  // namespace qvjingle
