#ifndef QVDESKTOP_SFAUDIOREADER_H_
#define QVDESKTOP_SFAUDIOREADER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioDeviceSet.h"
#include "platform/audio/PulseAudioDeviceSet.h"

// The sound the computer is playing ("Audio_Reader_SoundFlower"): it
// records the input side of the loopback device, to which the system's
// output is routed while the reader lives. When the option
// "QV_VSP_System_Sound_Output" names a device, Init makes it the system's
// default output and input and the reader puts the previous defaults back
// on every way out: Stop, a failed Init, destruction, and (through
// DefaultSoundDeviceRestorer) the end of the process; for a process that is
// killed, the next launch (DesktopChangeRepair).
//
// Init opens the capture before it switches the defaults: the loopback
// device then already keeps little sound ahead of its input side when the
// system's sound moves onto it, so recording starts at once.
//
// Every packet of the capture stream is emitted at once, on the stream's
// thread, as a tAudioPackage of two planar 32-bit float buffers; a packet
// without sound (a hole in the stream) goes out with size 0 and no data.
// Its time stamp is the millisecond clock when its first frame was played
// into the loopback device, the moment the pictures of the same sound are
// on the screen. The reader belongs to whoever made it, also when Init
// fails.
class SFAudioReader : public AudioReader {
 public:
  static constexpr const char* kFacilityName = "Audio_Reader_SoundFlower";
  static constexpr int32_t kMinSampleRate = 32000;
  static constexpr int32_t kMaxSampleRate = 48000;
  static constexpr uint32_t kFrameSize = 512;
  static constexpr uint32_t kLargeFrameSize = 1024;  // the feature's large-frame flag

  // Connects to libpulse's default sound server at Init.
  SFAudioReader();
  // Connects to the server of `server` at Init.
  explicit SFAudioReader(const qvplatform::PulseAudioDeviceSet::Options& server);
  // Uses `devices`, which must outlive the reader, for the default
  // "Soundflower (2ch)" loopback device.
  explicit SFAudioReader(qvplatform::AudioDeviceSet& devices);
  ~SFAudioReader() override;

  // Finds the loopback device, opens the capture and switches the defaults;
  // false, with the defaults as they were, when it cannot record.
  bool Init() override;
  void Start() override;
  // Stops recording (waiting for a packet in flight) and puts the defaults back.
  void Stop() override;
  void Suspend() override {}
  void Resume() override {}
  // One packet of the capture stream (a const qvplatform::AudioPacket*).
  void Read(void* packet) override;

  // Saves the system's defaults and switches them to the option's device;
  // false when a switch failed.
  bool Switch2Soundflower();
  // Puts the saved defaults back, once per switch; false when that failed.
  bool Restore2Default();
  // Finds the loopback device's input side; false when there is none.
  bool SetAudioDeviceID();

 private:
  // The stamp of a packet of `frames` frames whose first was played at
  // `recordedUs` (see qvplatform::AudioPacket).
  uint32_t StampPacket(uint32_t frames, int64_t recordedUs);
  struct DeviceFormat {
    uint32_t sampleRate;
    uint32_t channels;
  };

  bool ConnectDevices();
  bool InitAudioUnit();
  int ConfigureAudioUnit();
  bool AllocateAudioBufferList(uint32_t frames);
  void DumpMixFormat(const DeviceFormat& format) const;
  static uint32_t FrameSizeFromBoard();
  bool SwitchDefault(qvplatform::AudioDirection direction, const std::string& name,
                     const std::optional<qvplatform::AudioDevice>& target, const std::string& current);
  void SaveFallback(qvplatform::AudioDirection direction, std::string* saved);

  const qvplatform::PulseAudioDeviceSet::Options m_ServerOptions;
  std::unique_ptr<qvplatform::AudioDeviceSet> m_pOwnDevices;  // when the reader connects itself
  qvplatform::AudioDeviceSet* m_pDevices = nullptr;
  std::unique_ptr<qvplatform::AudioCaptureStream> m_pStream;

  std::optional<qvplatform::AudioDevice> m_InputDevice;  // the loopback device's input side
  DeviceFormat m_DeviceFormat{};
  uint32_t m_nAudioChannels = 0;
  uint32_t m_nAudioSamples = 0;  // frames of every packet
  std::unique_ptr<float[]> m_Samples[2];
  tAudioBufferList m_AudioBufferList{};
  // Packet stamps, on the capture thread: where the last packet ended, in
  // milliseconds, and what is left over (in frames times 1000, divided by
  // the rate).
  uint32_t m_NextStamp = 0;
  uint32_t m_StampRemainder = 0;
  bool m_bStampValid = false;

  // The defaults to put back; empty when unknown.
  std::string m_SavedInput;
  std::string m_SavedOutput;
  // Set by a switch, cleared by the restore that answers it.
  std::atomic<bool> m_bRestorePending{false};
};

#endif  // QVDESKTOP_SFAUDIOREADER_H_
