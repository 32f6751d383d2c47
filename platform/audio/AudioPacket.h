#ifndef PLATFORM_AUDIO_AUDIOPACKET_H_
#define PLATFORM_AUDIO_AUDIOPACKET_H_

#include <chrono>
#include <cstdint>

namespace qvplatform {

// The clock of AudioPacket::firstFrameRecordedUs: microseconds of
// std::chrono::steady_clock.
inline int64_t AudioClockNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One packet of captured sound, valid only during the callback that gets it:
// the buffers belong to the capture stream and the next packet overwrites them.
struct AudioPacket {
  const float* const* channels = nullptr;  // channelCount buffers of `frames` samples
  uint32_t channelCount = 0;
  uint32_t frames = 0;
  // The server had no sound for any frame of this packet (a gap in the
  // stream); the buffers then hold zeros.
  bool silent = false;
  // When the packet's first frame was recorded (for a loopback device: played
  // into it), on AudioClockNowUs's clock. Later than the
  // delivery when the device delivers sound ahead of playing it. An instant,
  // not an age, so that the time a consumer spends on one packet does not
  // shift the next packet's time.
  int64_t firstFrameRecordedUs = 0;
};

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_AUDIOPACKET_H_
