#ifndef PLATFORM_AUDIO_AUDIOCAPTURESTREAM_H_
#define PLATFORM_AUDIO_AUDIOCAPTURESTREAM_H_

#include <functional>

#include "platform/audio/AudioPacket.h"

namespace qvplatform {

// Runs on the stream's callback thread for every full packet. It must not
// call back into the stream or its device set.
using AudioPacketCallback = std::function<void(const AudioPacket&)>;

// Records one input device into fixed-size packets. Made by an AudioDeviceSet,
// which must outlive it.
class AudioCaptureStream {
 public:
  virtual ~AudioCaptureStream() = default;

  // Opens the device without delivering anything yet, so that from now on
  // it keeps no more sound ahead of the capture than a packet's worth;
  // false (and logged) when the device cannot be recorded. Start opens the
  // device itself when this was not called.
  virtual bool Prepare() = 0;
  // Begins delivering; false (and logged) when the device cannot be
  // recorded. A partial packet left from an earlier run is dropped.
  virtual bool Start() = 0;
  // Ends recording and closes the device. Waits for a callback in progress;
  // none runs after it returns. Safe to call when not started.
  virtual void Stop() = 0;
};

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_AUDIOCAPTURESTREAM_H_
