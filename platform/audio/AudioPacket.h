#ifndef PLATFORM_AUDIO_AUDIOPACKET_H_
#define PLATFORM_AUDIO_AUDIOPACKET_H_

#include <cstdint>

namespace qvplatform {

// One packet of captured sound, valid only during the callback that gets it:
// the buffers belong to the capture stream and the next packet overwrites them.
struct AudioPacket {
  const float* const* channels = nullptr;  // channelCount buffers of `frames` samples
  uint32_t channelCount = 0;
  uint32_t frames = 0;
  // The server had no sound for any frame of this packet (a gap in the
  // stream); the buffers then hold zeros.
  bool silent = false;
  // How long before this delivery the packet's first frame was recorded
  // (for a loopback device: played into it). Negative when the device
  // delivers sound ahead of playing it.
  int64_t firstFrameAgeUs = 0;
};

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_AUDIOPACKET_H_
