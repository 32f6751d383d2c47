#ifndef PLATFORM_AUDIO_PULSEAUDIODEVICESET_H_
#define PLATFORM_AUDIO_PULSEAUDIODEVICESET_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioDeviceSet.h"
#include "platform/audio/PulseMainLoop.h"

namespace qvplatform {

// The loopback device's name when the setting is not changed.
extern const char kDefaultLoopbackDeviceName[];

// The devices of a PulseAudio server (PipeWire's pulse server too). Sinks are
// the output devices and sources the input devices. The loopback device is
// a sink whose description is the loopback name; its monitor is listed as
// its input side under the same name. Other monitors are not devices a user
// records from and are left out.
class PulseAudioDeviceSet : public AudioDeviceSet {
 public:
  struct Options {
    std::string serverAddress;  // empty: libpulse's default (PULSE_SERVER, then the user's server)
    std::string applicationName = "qvsender";
    std::string loopbackDeviceName = kDefaultLoopbackDeviceName;
    std::chrono::milliseconds timeout{5000};  // for every request to the server
  };

  // Null, with error set, when the server cannot be reached.
  static std::unique_ptr<PulseAudioDeviceSet> Connect(const Options& options, std::string* error);

  std::vector<AudioDevice> Devices() override;
  std::string DefaultDeviceId(AudioDirection direction) override;
  bool SetDefaultDevice(AudioDirection direction, const std::string& deviceId) override;
  std::unique_ptr<AudioCaptureStream> CreateCaptureStream(const std::string& inputDeviceId,
                                                          const AudioCaptureFormat& format,
                                                          AudioPacketCallback onPacket) override;

 private:
  explicit PulseAudioDeviceSet(const Options& options);
  void ListSinks(std::vector<AudioDevice>* devices, std::string* loopbackMonitor);
  void ListSources(const std::string& loopbackMonitor, std::vector<AudioDevice>* devices);

  const Options options_;
  PulseMainLoop loop_;
};

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_PULSEAUDIODEVICESET_H_
