#ifndef PLATFORM_AUDIO_FAKEAUDIODEVICESET_H_
#define PLATFORM_AUDIO_FAKEAUDIODEVICESET_H_

#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioDeviceSet.h"

namespace qvplatform {

class FakeAudioCaptureStream;

// Devices held in memory for unit tests. The test adds devices, chooses the
// defaults, can make switching fail, and feeds the capture streams that the
// code under test creates.
class FakeAudioDeviceSet : public AudioDeviceSet {
 public:
  FakeAudioDeviceSet() = default;
  explicit FakeAudioDeviceSet(std::vector<AudioDevice> devices);
  ~FakeAudioDeviceSet() override;

  void AddDevice(const AudioDevice& device);
  void RemoveDevice(const std::string& deviceId);
  // Sets the default as the system would, without a call through the interface.
  void SetInitialDefault(AudioDirection direction, const std::string& deviceId);
  // From now on SetDefaultDevice of that direction fails.
  void FailSettingDefault(AudioDirection direction, bool fail);
  // How many times SetDefaultDevice of that direction succeeded.
  int DefaultChanges(AudioDirection direction) const;

  // The newest capture stream still alive; null when there is none.
  FakeAudioCaptureStream* LatestCaptureStream() const;

  std::vector<AudioDevice> Devices() override;
  std::string DefaultDeviceId(AudioDirection direction) override;
  bool SetDefaultDevice(AudioDirection direction, const std::string& deviceId) override;
  std::unique_ptr<AudioCaptureStream> CreateCaptureStream(const std::string& inputDeviceId,
                                                          const AudioCaptureFormat& format,
                                                          AudioPacketCallback onPacket) override;

  // For FakeAudioCaptureStream.
  bool HasDevice(AudioDirection direction, const std::string& deviceId) const;
  void Forget(FakeAudioCaptureStream* stream);

 private:
  struct DirectionState {
    std::string defaultId;
    bool failSetting = false;
    int changes = 0;
  };
  DirectionState& StateOf(AudioDirection direction);
  const DirectionState& StateOf(AudioDirection direction) const;
  bool HasDeviceLocked(AudioDirection direction, const std::string& deviceId) const;

  // Guards everything below: the code under test and the test may use the set
  // from different threads.
  mutable std::mutex mutex_;
  std::vector<AudioDevice> devices_;
  DirectionState input_;
  DirectionState output_;
  std::vector<FakeAudioCaptureStream*> streams_;
};

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_FAKEAUDIODEVICESET_H_
