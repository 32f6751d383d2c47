/*
 * Converts the trailer between its fields and its wire bytes; Read and Write share the same
 * offsets and must change together.
 */
#include "QVPlayer/JingleDomain/channels/VideoFragmentTrailer.h"

#include "base/ByteOrder.h"

namespace qvjingle {

bool VideoFragmentTrailer::Read(const uint8_t* payload, size_t length,
                                VideoFragmentTrailer* trailer) {
  // Keeps the subtraction below from wrapping; exactly 20 bytes pass, as a trailer without data.
  if (length < kSize) return false;
  const uint8_t* at = payload + length - kSize;
  trailer->sequence = talk_base::GetLittleEndian32(at);
  trailer->frame_number = talk_base::GetLittleEndian32(at + 4);
  trailer->frame_length = talk_base::GetLittleEndian32(at + 8);
  trailer->attribute = talk_base::GetLittleEndian32(at + 12);
  trailer->offset = talk_base::GetLittleEndian32(at + 16);
  return true;
}

// Checks no bounds: the caller must provide kSize writable bytes at out.
void VideoFragmentTrailer::Write(uint8_t* out) const {
  talk_base::PutLittleEndian32(out, sequence);
  talk_base::PutLittleEndian32(out + 4, frame_number);
  talk_base::PutLittleEndian32(out + 8, frame_length);
  talk_base::PutLittleEndian32(out + 12, attribute);
  talk_base::PutLittleEndian32(out + 16, offset);
}

}  // namespace qvjingle
