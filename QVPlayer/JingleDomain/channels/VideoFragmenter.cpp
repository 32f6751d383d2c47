/*
 * Builds each fragment in the one payload_ buffer, which the next fragment overwrites, and passes
 * it to the sink.
 */
#include "QVPlayer/JingleDomain/channels/VideoFragmenter.h"

#include <algorithm>
#include <cstring>

#include "QVPlayer/JingleDomain/channels/VideoFragmentTrailer.h"

namespace qvjingle {

bool VideoFragmenter::SendFrame(const uint8_t* frame, size_t length, uint32_t attribute,
                                const PayloadSink& sink) {
  if (length == 0 || length > kMaxFrameLength) return false;
  VideoFragmentTrailer trailer;
  // Incremented before use, so the first frame is 1, above the 0 a receiver's VideoFrameSlots
  // starts from.
  trailer.frame_number = ++frame_number_;
  trailer.frame_length = static_cast<uint32_t>(length);
  trailer.attribute = attribute;
  // A 5000-byte frame gives data of 2016, 2016 and 968 bytes at offsets 0, 2016 and 4032.
  for (size_t offset = 0; offset < length; offset += kMaxFragmentData) {
    const size_t data = std::min(kMaxFragmentData, length - offset);
    std::memcpy(payload_, frame + offset, data);
    trailer.sequence = sequence_++;
    trailer.offset = static_cast<uint32_t>(offset);
    trailer.Write(payload_ + data);
    if (!sink(payload_, data + VideoFragmentTrailer::kSize)) return false;
  }
  return true;
}

}  // namespace qvjingle
