#ifndef PLATFORM_AUDIO_AUDIODEVICESET_H_
#define PLATFORM_AUDIO_AUDIODEVICESET_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioCaptureFormat.h"
#include "platform/audio/AudioCaptureStream.h"
#include "platform/audio/AudioDevice.h"

namespace qvplatform {

// The system's sound devices, its default input and output, and capture.
// The caller picks the implementation: PulseAudioDeviceSet in the
// application, FakeAudioDeviceSet in unit tests. Methods may be called from
// any thread except a capture callback.
class AudioDeviceSet {
 public:
  virtual ~AudioDeviceSet() = default;

  // Every input and output device; empty when the server cannot be asked.
  virtual std::vector<AudioDevice> Devices() = 0;

  // Id of the system's default device of that direction; empty when unknown.
  virtual std::string DefaultDeviceId(AudioDirection direction) = 0;
  // Makes the device deviceId (from Devices or DefaultDeviceId) the
  // system's default of that direction; false when there is no such device.
  virtual bool SetDefaultDevice(AudioDirection direction, const std::string& deviceId) = 0;

  // A stream recording the input device inputDeviceId; it does nothing
  // until Start.
  virtual std::unique_ptr<AudioCaptureStream> CreateCaptureStream(
      const std::string& inputDeviceId, const AudioCaptureFormat& format,
      AudioPacketCallback onPacket) = 0;
};

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_AUDIODEVICESET_H_
