#ifndef QVCAM_CAMMACAUDIOREADER_H_
#define QVCAM_CAMMACAUDIOREADER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "common/QVObj.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioDeviceSet.h"

// The microphone's sound for the audio reader stage: the twin of the system
// sound reader, but it switches no system devices. It records the chosen
// microphone, else the built-in microphone, the built-in input or the
// system's default input, as stereo 32-bit float in non-interleaved
// buffers; a mono microphone is heard on both channels. Packets are emitted
// on the sound server's thread.
class CamMacAudioReader : public AudioReader {
 public:
  static constexpr const char* kFacilityName = "Audio_Reader_Cam_Mac";
  static constexpr const char* kSystemMicrophoneName = "Built-in Microphone";
  static constexpr const char* kSystemInputName = "Built-in Input";
  static constexpr int32_t kMinSampleRate = 32000;
  static constexpr int32_t kMaxSampleRate = 48000;

  // Null when the sound server cannot be reached.
  using DeviceSetConnector = std::function<std::shared_ptr<qvplatform::AudioDeviceSet>()>;

  // On the user's sound server.
  CamMacAudioReader();
  explicit CamMacAudioReader(DeviceSetConnector connect);
  ~CamMacAudioReader() override;

  // Picks the device and prepares its capture; false, logged, when there
  // is no usable input device.
  bool Init() override;
  void Start() override;
  // Only stops recording: no system device was changed.
  void Stop() override;
  void Suspend() override {}
  void Resume() override {}
  // Emits one packet: the argument is the capture's qvplatform::AudioPacket.
  void Read(void* callbackArguments) override;

  void SetSelectedAudioDevice(const std::string& namePrefix);
  // From the option set: a new name takes effect at the next Init.
  virtual void OnConfigChanged(const std::string& name, const QVObj& value);
  // The input device recorded; none before a successful device choice.
  const std::optional<qvplatform::AudioDevice>& GetInputDevice() const { return m_InputDevice; }

 private:
  std::optional<qvplatform::AudioDevice> GetCamInputDevice(const std::vector<qvplatform::AudioDevice>& devices);
  std::optional<qvplatform::AudioDevice> GetSystemMicrophoneDevice(
      const std::vector<qvplatform::AudioDevice>& devices);
  std::optional<qvplatform::AudioDevice> GetSystemInputDevice(const std::vector<qvplatform::AudioDevice>& devices);
  std::optional<qvplatform::AudioDevice> GetDefaultInputDevice(const std::vector<qvplatform::AudioDevice>& devices);
  bool SetAudioDeviceID();
  int32_t FrameSizeFromBulletinBoard();
  int ConfigureAudioUnit(uint32_t framesPerPacket);
  bool initAudioUnit();
  void DumpMixFormat(const qvplatform::AudioDevice& device);
  std::string GetSelectedAudioDevice() const;

  const DeviceSetConnector m_Connect;
  std::shared_ptr<qvplatform::AudioDeviceSet> m_pDevices;
  std::unique_ptr<qvplatform::AudioCaptureStream> m_pStream;
  std::optional<qvplatform::AudioDevice> m_InputDevice;
  tAudioBufferList m_AudioBufferList{};
  uint32_t m_nAudioChannels = 0;
  uint32_t m_nAudioSamples = 0;
  bool m_bAttached = false;
  // Guards m_SelectedDeviceName: the option set writes it on the posting
  // thread while Init reads it.
  mutable std::mutex m_NameMutex;
  std::string m_SelectedDeviceName;
};

#endif  // QVCAM_CAMMACAUDIOREADER_H_
