#ifndef PLATFORM_AUDIO_AUDIOCAPTUREFORMAT_H_
#define PLATFORM_AUDIO_AUDIOCAPTUREFORMAT_H_

#include <cstdint>

namespace qvplatform {

// Capture always delivers stereo, one buffer of 32-bit floats per channel;
// the server converts from whatever the device has.
constexpr uint32_t kCaptureChannels = 2;

struct AudioCaptureFormat {
  uint32_t sampleRate = 48000;
  uint32_t framesPerPacket = 512;  // every packet has exactly this many frames
};

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_AUDIOCAPTUREFORMAT_H_
