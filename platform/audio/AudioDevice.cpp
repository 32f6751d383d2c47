/*
 * Scans the list for a direction and a case-sensitive name prefix, returning a copy independent of
 * the list.
 */
#include "platform/audio/AudioDevice.h"

namespace qvplatform {

std::optional<AudioDevice> FindAudioDevice(const std::vector<AudioDevice>& devices,
                                           AudioDirection direction,
                                           const std::string& namePrefix) {
  // Zero characters compare equal, so an empty prefix would otherwise match any name.
  if (namePrefix.empty()) return std::nullopt;
  for (const AudioDevice& device : devices) {
    if (device.direction == direction && device.name.compare(0, namePrefix.size(), namePrefix) == 0)
      return device;
  }
  return std::nullopt;
}

}  // namespace qvplatform
