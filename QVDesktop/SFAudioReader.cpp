#include "QVDesktop/SFAudioReader.h"

#include <algorithm>
#include <new>
#include <vector>

#include "QVDesktop/DefaultSoundDeviceRestorer.h"
#include "QVDesktop/SFAudioReaderConfiguration.h"
#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "base/LogMessage.h"
#include "common/FacilityRegistry.h"
#include "common/QVSocket/QVUtilities.h"
#include "platform/audio/AudioPacket.h"

using qvplatform::AudioDevice;
using qvplatform::AudioDirection;

namespace {

constexpr uint32_t kChannels = 2;
constexpr uint32_t kBytesPerSample = sizeof(float);
// How far a packet's measured moment may stray from where the last one
// ended and still follow on from it.
constexpr int32_t kStampSlackMs = 4;
// While the stamps are ahead of the sound they run slower by at most this
// part of each packet's duration, so that they catch up without ever going
// back.
constexpr uint32_t kStampCatchUpPart = 8;

bool BeginsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The first device of that direction that is not the loopback device: what
// the defaults go back to when they were the loopback device already.
std::optional<AudioDevice> FallbackDevice(const std::vector<AudioDevice>& devices, AudioDirection direction,
                                          const std::string& loopbackName) {
  for (const AudioDevice& device : devices) {
    if (device.direction == direction && !BeginsWith(device.name, loopbackName)) return device;
  }
  return std::nullopt;
}

// Copies one channel of a packet into the de-interleaved buffer.
void CopyChannel(const float* from, float* to, uint32_t frames) { std::copy_n(from, frames, to); }

}  // namespace

SFAudioReader::SFAudioReader() : SFAudioReader(qvplatform::PulseAudioDeviceSet::Options{}) {}

SFAudioReader::SFAudioReader(const qvplatform::PulseAudioDeviceSet::Options& server) : m_ServerOptions(server) {}

SFAudioReader::SFAudioReader(qvplatform::AudioDeviceSet& devices) : m_pDevices(&devices) {}

SFAudioReader::~SFAudioReader() {
  if (m_pStream) m_pStream->Stop();
  Restore2Default();
}

bool SFAudioReader::Init() {
  if (!ConnectDevices()) return false;
  m_nAudioSamples = 0;
  m_nAudioChannels = 0;
  if (!SetAudioDeviceID()) m_InputDevice.reset();
  if (!InitAudioUnit()) {
    LOG(LS_ERROR) << "AUDIO - Audio unit create fail";
    m_pStream.reset();
    return false;
  }
  Switch2Soundflower();
  return true;
}

bool SFAudioReader::ConnectDevices() {
  if (m_pDevices) return true;
  std::string error;
  m_pOwnDevices = qvplatform::PulseAudioDeviceSet::Connect(m_ServerOptions, &error);
  if (!m_pOwnDevices) {
    LOG(LS_ERROR) << "AudioReader - cannot reach the sound server: " << error;
    return false;
  }
  m_pDevices = m_pOwnDevices.get();
  return true;
}

void SFAudioReader::Start() {
  m_bStampValid = false;
  if (m_pStream && m_pStream->Start())
    LOG(LS_INFO) << "AudioReader - reading now ...";
  else
    LOG(LS_ERROR) << "AudioReader - failed to start hd";
}

void SFAudioReader::Stop() {
  if (m_pStream) {
    m_pStream->Stop();
    LOG(LS_INFO) << "AudioReader - reading stoped.";
  }
  Restore2Default();
}

bool SFAudioReader::Switch2Soundflower() {
  m_SavedInput = m_pDevices->DefaultDeviceId(AudioDirection::Input);
  m_SavedOutput = m_pDevices->DefaultDeviceId(AudioDirection::Output);
  const std::string name =
      SFAudioReaderConfiguration::Instance().GetText(SFAudioReaderConfiguration::kSystemSoundOutput);
  if (name.empty()) return true;

  const std::vector<AudioDevice> devices = m_pDevices->Devices();
  const std::optional<AudioDevice> input = qvplatform::FindAudioDevice(devices, AudioDirection::Input, name);
  const std::optional<AudioDevice> output = qvplatform::FindAudioDevice(devices, AudioDirection::Output, name);
  const DefaultSoundDeviceRestorer::Defaults switched{input ? input->id : m_SavedInput,
                                                      output ? output->id : m_SavedOutput};
  // From here on a default may change: every way out restores.
  m_bRestorePending = true;
  DefaultSoundDeviceRestorer::Instance().Arm(m_pDevices, {m_SavedInput, m_SavedOutput}, switched);
  const bool inputSwitched = SwitchDefault(AudioDirection::Input, name, input, m_SavedInput);
  if (!SwitchDefault(AudioDirection::Output, name, output, m_SavedOutput)) return false;
  if (!inputSwitched) return false;
  SaveFallback(AudioDirection::Input, &m_SavedInput);
  SaveFallback(AudioDirection::Output, &m_SavedOutput);
  // The exit hook puts back what a stop would.
  DefaultSoundDeviceRestorer::Instance().Arm(m_pDevices, {m_SavedInput, m_SavedOutput}, switched);
  return true;
}

// False only when a switch was needed and failed.
bool SFAudioReader::SwitchDefault(AudioDirection direction, const std::string& name,
                                  const std::optional<AudioDevice>& target, const std::string& current) {
  if (!target || target->id == current) return true;
  const char* side = direction == AudioDirection::Input ? "input" : "output";
  LOG(LS_INFO) << "Change audio " << side << " device to" << name;
  if (m_pDevices->SetDefaultDevice(direction, target->id)) return true;
  LOG(LS_ERROR) << "Change audio " << side << " device to" << name << " failed!!!";
  return false;
}

// A default that was the loopback device already (left from an earlier
// run) is not worth putting back: the user gets another device instead.
void SFAudioReader::SaveFallback(AudioDirection direction, std::string* saved) {
  const std::vector<AudioDevice> devices = m_pDevices->Devices();
  const std::string& loopbackName = m_ServerOptions.loopbackDeviceName;
  const auto loopback = qvplatform::FindAudioDevice(devices, direction, loopbackName);
  if (!loopback || loopback->id != *saved) return;
  if (const auto fallback = FallbackDevice(devices, direction, loopbackName)) *saved = fallback->id;
}

bool SFAudioReader::Restore2Default() {
  if (!m_bRestorePending.exchange(false)) return true;
  bool restored = true;
  if (!m_SavedInput.empty() && !m_pDevices->SetDefaultDevice(AudioDirection::Input, m_SavedInput)) {
    LOG(LS_ERROR) << "Change audio input device to default input device failed!!!";
    restored = false;
  }
  if (!m_SavedOutput.empty() && !m_pDevices->SetDefaultDevice(AudioDirection::Output, m_SavedOutput)) {
    LOG(LS_ERROR) << "Change audio output device to default output device failed!!!";
    restored = false;
  }
  // After the restore, so a signal in between still finds the record.
  DefaultSoundDeviceRestorer::Instance().Disarm(m_pDevices);
  return restored;
}

bool SFAudioReader::SetAudioDeviceID() {
  m_InputDevice =
      qvplatform::FindAudioDevice(m_pDevices->Devices(), AudioDirection::Input, m_ServerOptions.loopbackDeviceName);
  return m_InputDevice.has_value();
}

bool SFAudioReader::InitAudioUnit() {
  if (ConfigureAudioUnit() != 0) {
    LOG(LS_ERROR) << "AudioReader - hd configure fail";
    return false;
  }
  DumpMixFormat(m_DeviceFormat);
  if (m_DeviceFormat.channels != kChannels) {
    LOG(LS_ERROR) << "Channels number " << m_DeviceFormat.channels << " is not supported";
    return false;
  }
  const int32_t rate = static_cast<int32_t>(m_DeviceFormat.sampleRate);
  if (rate < kMinSampleRate || rate > kMaxSampleRate) {
    LOG(LS_ERROR) << "Sampling rate (" << rate << ") is not supported";
    return false;
  }
  // What the capture stream delivers: stereo 32-bit float.
  m_AudioConfig = {rate, 8 * static_cast<int32_t>(kBytesPerSample), static_cast<int32_t>(kChannels),
                   static_cast<int32_t>(kChannels * kBytesPerSample), static_cast<int32_t>(m_nAudioSamples), 0};
  LOG(LS_INFO) << "AudioReader - audio format is supported!";
  return true;
}

int SFAudioReader::ConfigureAudioUnit() {
  if (!m_InputDevice) {
    LOG(LS_ERROR) << "AudioReader - Cannot get system default input device.";
    return -1;
  }
  m_DeviceFormat = {m_InputDevice->sampleRate, m_InputDevice->channels};
  m_nAudioChannels = kChannels;
  // One packet is one encoder frame, so sound leaves as soon as a frame is whole.
  m_nAudioSamples = FrameSizeFromBoard();
  if (!AllocateAudioBufferList(m_nAudioSamples)) {
    LOG(LS_ERROR) << "AudioReader - failed to allocate audio buffers list";
    return -1;
  }
  m_pStream = m_pDevices->CreateCaptureStream(
      m_InputDevice->id, qvplatform::AudioCaptureFormat{m_DeviceFormat.sampleRate, m_nAudioSamples},
      [this](const qvplatform::AudioPacket& packet) { Read(const_cast<qvplatform::AudioPacket*>(&packet)); });
  if (!m_pStream || !m_pStream->Prepare()) {
    LOG(LS_ERROR) << "AudioReader - failed to set input device";
    return -1;
  }
  return 0;
}

bool SFAudioReader::AllocateAudioBufferList(uint32_t frames) {
  m_AudioBufferList = {};
  for (auto& samples : m_Samples) {
    samples.reset(new (std::nothrow) float[frames]);
    if (!samples) {
      for (auto& made : m_Samples) made.reset();
      return false;
    }
  }
  m_AudioBufferList.numberBuffers = m_nAudioChannels;
  for (uint32_t c = 0; c < m_nAudioChannels; ++c) m_AudioBufferList.buffers[c] = {1, 0, m_Samples[c].get()};
  return true;
}

void SFAudioReader::DumpMixFormat(const DeviceFormat& format) const {
  // The server hands every device's sound over as packed float, one channel per buffer.
  LOG(LS_INFO) << "AudioReader - hd Format";
  LOG(LS_INFO) << "Sample Rate =" << format.sampleRate;
  LOG(LS_INFO) << "Bytes Per Packet = " << kBytesPerSample;
  LOG(LS_INFO) << "Frames Per Packet = " << 1;
  LOG(LS_INFO) << "Bytes Per Frame = " << kBytesPerSample;
  LOG(LS_INFO) << "Channels Pe rFrame " << format.channels;
  LOG(LS_INFO) << "Bits Per Channel = " << 8 * kBytesPerSample;
  LOG(LS_INFO) << "Format = " << "lpcm";
  LOG(LS_INFO) << "Format Flags = " << 41;
}

uint32_t SFAudioReader::FrameSizeFromBoard() {
  const auto* board = static_cast<const QVFeatureBulletinBoard*>(
      FacilityRegistry::Instance()->GetObject(QVFeatureBulletinBoard::kObjectName));
  return board && board->m_bLargeAudioFrames ? kLargeFrameSize : kFrameSize;
}

// A packet is stamped when its first frame was played, measured on this
// clock; while that stays within a few milliseconds of where the last packet
// ended, the packet follows on from it, so that frames keep their true
// spacing and never share a stamp. A packet measured later than that comes
// after a stretch the capture never delivered, and takes its measured
// moment. One measured earlier would overlap the last packet: the stamps
// never go back (a receiver plays them in order), so it follows on, and the
// stamps run a little slower until they are back with the sound (the
// device's clock running faster than this one, or a first packet that was
// measured late).
uint32_t SFAudioReader::StampPacket(uint32_t frames, int64_t recordedUs) {
  const int64_t ageUs = qvplatform::AudioClockNowUs() - recordedUs;
  const int64_t ageMs = (ageUs >= 0 ? ageUs + 500 : ageUs - 500) / 1000;
  const uint32_t played = static_cast<uint32_t>(GetTimeMs()) - static_cast<uint32_t>(ageMs);
  const uint32_t rate = m_DeviceFormat.sampleRate > 0 ? m_DeviceFormat.sampleRate : 1;
  const int32_t offCourse = static_cast<int32_t>(played - m_NextStamp);
  const bool followsOn = m_bStampValid && offCourse <= kStampSlackMs;
  const uint32_t stamp = followsOn ? m_NextStamp : played;
  const uint64_t scaled = uint64_t(frames) * 1000u + (followsOn ? m_StampRemainder : 0);
  const uint32_t durationMs = static_cast<uint32_t>(scaled / rate);
  const uint32_t catchUpMs = followsOn && offCourse < -kStampSlackMs
                                 ? std::min(static_cast<uint32_t>(-offCourse), durationMs / kStampCatchUpPart)
                                 : 0;
  m_NextStamp = stamp + durationMs - catchUpMs;
  m_StampRemainder = static_cast<uint32_t>(scaled % rate);
  m_bStampValid = true;
  return stamp;
}

void SFAudioReader::Read(void* argument) {
  const auto& packet = *static_cast<const qvplatform::AudioPacket*>(argument);
  // The buffers hold m_nAudioSamples frames; a longer packet is cut there.
  const uint32_t frames = std::min(packet.frames, m_nAudioSamples);
  // Silence is what the server says it is: a stretch it had no sound for.
  // Samples that happen to be zero are sound like any other (a quiet moment
  // inside a piece), and the encoder keeps its partial frame through them.
  const bool silent = packet.silent || packet.channelCount == 0 || frames == 0;
  if (!silent) {
    for (uint32_t c = 0; c < m_nAudioChannels; ++c) {
      const float* from = packet.channels[std::min(c, packet.channelCount - 1)];
      CopyChannel(from, m_Samples[c].get(), frames);
    }
  }
  const uint32_t now = StampPacket(frames, packet.firstFrameRecordedUs);
  if (!silent) {
    const uint32_t bytes = frames * kBytesPerSample;
    for (uint32_t c = 0; c < m_nAudioChannels; ++c) m_AudioBufferList.buffers[c].dataByteSize = bytes;
    m_AudioPkg = {bytes, now, &m_AudioBufferList};
  } else {
    m_AudioPkg = {0, now, nullptr};
  }
  SignalDataReady(1, &m_AudioPkg);
}
