#ifndef PLATFORM_AUDIO_AUDIODEVICE_H_
#define PLATFORM_AUDIO_AUDIODEVICE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvplatform {

enum class AudioDirection { Input, Output };

// One side of a sound device as the user sees it. A device that both plays
// and records (the loopback device) appears twice, once per direction, under
// the same name but with different ids.
struct AudioDevice {
  std::string id;    // the back end's stable name; pass it back to the device set
  std::string name;  // what the user sees, e.g. "Soundflower (2ch)"
  AudioDirection direction = AudioDirection::Input;
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
};

// The first device of that direction whose name begins with namePrefix, in
// list order; none for an empty prefix.
std::optional<AudioDevice> FindAudioDevice(const std::vector<AudioDevice>& devices,
                                           AudioDirection direction,
                                           const std::string& namePrefix);

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_AUDIODEVICE_H_
