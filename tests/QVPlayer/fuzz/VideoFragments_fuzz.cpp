// Video fragments and their trailers come from the peer of an internet
// session. The input is a run of fragments, each a 2-byte little-endian
// length and that many bytes; every frame handed out must lie in its slot
// and be as long as its trailer said.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "QVPlayer/JingleDomain/channels/VideoFrameSlots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small slots: the bounds are the same code, and each run stays cheap.
  constexpr size_t kSlotSize = 4096;
  qvjingle::VideoFrameSlots slots(kSlotSize);
  size_t at = 0;
  while (at + 2 <= size) {
    size_t length = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
    at += 2;
    if (length > size - at) length = size - at;
    slots.OnFragment(data + at, length);
    at += length;
    // Take every frame at once, so the receiver never waits for a slot.
    qvjingle::VideoFrameDescriptor frame;
    while (slots.ReadFrame(&frame, std::chrono::milliseconds(0))) {
      if (frame.frame_length <= 0 ||
          static_cast<size_t>(frame.frame_length) > kSlotSize)
        __builtin_trap();
      volatile uint8_t last = frame.data[frame.frame_length - 1];
      (void)last;
    }
  }
  return 0;
}
