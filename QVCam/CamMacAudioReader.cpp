/*
 * Records an input device through the sound server and emits its packets as non-interleaved float
 * buffers. Init reads the chosen name from the option set, gets a device set, picks a device in
 * SetAudioDeviceID and lets initAudioUnit create the stream and fill m_AudioConfig; Start and Stop
 * act on that stream and do nothing without it. While it runs, its callback passes packets to
 * Read, which wraps the capture's memory in m_AudioBufferList and m_AudioPkg and signals it. Both
 * are reused for the next packet, so a receiver has to finish with them inside its handler.
 */
#include "QVCam/CamMacAudioReader.h"

#include <utility>

#include "QVCam/CamMacAudioReaderConfig.h"
#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "base/LogMessage.h"
#include "base/TimeUtils.h"
#include "common/FacilityRegistry.h"
#include "platform/audio/AudioCaptureFormat.h"
#include "platform/audio/AudioPacket.h"
#include "platform/audio/PulseAudioDeviceSet.h"

namespace {

constexpr int32_t kSmallFrame = 512;
constexpr int32_t kLargeFrame = 1024;
constexpr int32_t kBitsPerSample = 32;  // float samples
constexpr uint32_t kMaxChannels = 2;     // mono is mixed up to stereo by the server

std::shared_ptr<qvplatform::AudioDeviceSet> ConnectToUserServer() {
  std::string error;
  std::shared_ptr<qvplatform::AudioDeviceSet> devices = qvplatform::PulseAudioDeviceSet::Connect({}, &error);
  if (!devices) LOG(LS_ERROR) << "AudioReader - cannot reach the sound server: " << error;
  return devices;
}

}  // namespace

CamMacAudioReader::CamMacAudioReader() : CamMacAudioReader(&ConnectToUserServer) {}

CamMacAudioReader::CamMacAudioReader(DeviceSetConnector connect) : m_Connect(std::move(connect)) {}

CamMacAudioReader::~CamMacAudioReader() {
  // Detached first, and only if Init attached it: from here on no option change can reach a reader
  // that is being taken apart.
  if (m_bAttached) CamMacAudioReaderConfig::Instance().DetachReader(this);
  // The stream goes before the device set that made it.
  m_pStream.reset();
  m_pDevices.reset();
}

bool CamMacAudioReader::Init() {
  CamMacAudioReaderConfig& config = CamMacAudioReaderConfig::Instance();
  config.AttachReader(this);
  m_bAttached = true;
  SetSelectedAudioDevice(config.GetText(CamMacAudioReaderConfig::kAudioSource));
  // A repeated Init drops the earlier stream and device first, so a failure cannot leave Start a
  // stream on the old choice.
  m_pStream.reset();
  m_InputDevice.reset();
  // The connection is kept from one Init to the next; a failed one is tried again here.
  if (!m_pDevices) m_pDevices = m_Connect();
  // The order matters: SetAudioDeviceID lists through m_pDevices, and initAudioUnit needs the
  // device it chose.
  if (!m_pDevices || !SetAudioDeviceID() || !initAudioUnit()) {
    LOG(LS_ERROR) << "AudioReader - hd create fail";
    m_pStream.reset();
    return false;
  }
  return true;
}

std::optional<qvplatform::AudioDevice> CamMacAudioReader::GetCamInputDevice(
    const std::vector<qvplatform::AudioDevice>& devices) {
  return qvplatform::FindAudioDevice(devices, qvplatform::AudioDirection::Input, GetSelectedAudioDevice());
}

std::optional<qvplatform::AudioDevice> CamMacAudioReader::GetSystemMicrophoneDevice(
    const std::vector<qvplatform::AudioDevice>& devices) {
  return qvplatform::FindAudioDevice(devices, qvplatform::AudioDirection::Input, kSystemMicrophoneName);
}

std::optional<qvplatform::AudioDevice> CamMacAudioReader::GetSystemInputDevice(
    const std::vector<qvplatform::AudioDevice>& devices) {
  return qvplatform::FindAudioDevice(devices, qvplatform::AudioDirection::Input, kSystemInputName);
}

std::optional<qvplatform::AudioDevice> CamMacAudioReader::GetDefaultInputDevice(
    const std::vector<qvplatform::AudioDevice>& devices) {
  // The server names its default by id only, so the full device is looked up in the list; an id
  // not listed as an input gives none.
  const std::string id = m_pDevices->DefaultDeviceId(qvplatform::AudioDirection::Input);
  for (const qvplatform::AudioDevice& device : devices) {
    if (device.direction == qvplatform::AudioDirection::Input && device.id == id) return device;
  }
  return std::nullopt;
}

bool CamMacAudioReader::SetAudioDeviceID() {
  const std::vector<qvplatform::AudioDevice> devices = m_pDevices->Devices();
  // Tries in falling preference, each made only when the one before found nothing: if the chosen
  // name has no match, a built-in microphone wins over a different system default.
  m_InputDevice = GetCamInputDevice(devices);
  if (!m_InputDevice) m_InputDevice = GetSystemMicrophoneDevice(devices);
  if (!m_InputDevice) m_InputDevice = GetSystemInputDevice(devices);
  if (!m_InputDevice) m_InputDevice = GetDefaultInputDevice(devices);
  return m_InputDevice.has_value();
}

int32_t CamMacAudioReader::FrameSizeFromBulletinBoard() {
  // The cast is unchecked, so the object under this name must be a QVFeatureBulletinBoard. Without
  // one the frame size is 512.
  const auto* board = static_cast<const QVFeatureBulletinBoard*>(
      FacilityRegistry::Instance()->GetObject(QVFeatureBulletinBoard::kObjectName));
  return board && board->m_bLargeAudioFrames ? kLargeFrame : kSmallFrame;
}

int CamMacAudioReader::ConfigureAudioUnit(uint32_t framesPerPacket) {
  if (!m_InputDevice) {
    LOG(LS_ERROR) << "AudioReader - Cannot get system default input device.";
    return -1;
  }
  m_nAudioChannels = qvplatform::kCaptureChannels;
  m_nAudioSamples = framesPerPacket;
  qvplatform::AudioCaptureFormat format;
  format.sampleRate = m_InputDevice->sampleRate;
  format.framesPerPacket = framesPerPacket;
  // The callback holds a bare `this`, so the stream must not outlive the reader.
  m_pStream = m_pDevices->CreateCaptureStream(
      m_InputDevice->id, format, [this](const qvplatform::AudioPacket& packet) {
        Read(const_cast<qvplatform::AudioPacket*>(&packet));
      });
  if (!m_pStream) {
    LOG(LS_ERROR) << "AudioReader - failed to set hd input device";
    return -1;
  }
  return 0;
}

bool CamMacAudioReader::initAudioUnit() {
  const int32_t frameSize = FrameSizeFromBulletinBoard();
  if (ConfigureAudioUnit(static_cast<uint32_t>(frameSize)) != 0) {
    LOG(LS_ERROR) << "AudioReader - configure fail";
    return false;
  }
  DumpMixFormat(*m_InputDevice);
  // The stream already exists at this point; returning false makes Init reset it. The device's own
  // channel count is judged here, while m_AudioConfig reports the capture's.
  const uint32_t channels = m_InputDevice->channels;
  if (channels == 0 || channels > kMaxChannels) {
    LOG(LS_ERROR) << "Channels number " << channels << " is not supported";
    return false;
  }
  const int32_t rate = static_cast<int32_t>(m_InputDevice->sampleRate);
  // Both limits are included: 32000 and 48000 pass, 16000 and 96000 are refused.
  if (rate < kMinSampleRate || rate > kMaxSampleRate) {
    LOG(LS_ERROR) << "Sampling rate (" << rate << ") is not supported";
    return false;
  }
  m_AudioConfig.SamplesPerSec = rate;
  m_AudioConfig.BitsPerSample = kBitsPerSample;
  m_AudioConfig.Channels = static_cast<int32_t>(m_nAudioChannels);
  // Bytes of one sample across the channels: two channels give 2 * 32 / 8 = 8.
  m_AudioConfig.BlockAlign = static_cast<int32_t>(m_nAudioChannels) * kBitsPerSample / 8;
  m_AudioConfig.FrameSize = frameSize;
  m_AudioConfig.PCMFormat = 0;
  return true;
}

void CamMacAudioReader::DumpMixFormat(const qvplatform::AudioDevice& device) {
  LOG(LS_INFO) << "AudioReader - hd Format";
  LOG(LS_INFO) << "Sample Rate =" << device.sampleRate;
  LOG(LS_INFO) << "Channels Pe rFrame " << device.channels;
  LOG(LS_INFO) << "Bits Per Channel = " << kBitsPerSample;
}

void CamMacAudioReader::Start() {
  if (!m_pStream) return;
  if (m_pStream->Start())
    LOG(LS_INFO) << "AudioReader - Reading started...";
  else
    LOG(LS_ERROR) << "AudioReader - failed to start hd";
}

void CamMacAudioReader::Stop() {
  if (!m_pStream) return;
  m_pStream->Stop();
  LOG(LS_INFO) << "AudioReader - reading stoped.";
}

void CamMacAudioReader::Read(void* callbackArguments) {
  const auto* packet = static_cast<const qvplatform::AudioPacket*>(callbackArguments);
  // More channels than the list has buffers would run past its array, so such a packet is dropped
  // without a signal.
  if (packet == nullptr || packet->channelCount > tAudioBufferList::kMaxBuffers) {
    LOG(LS_ERROR) << "AudioReader - Read data failed with error:" << -1;
    return;
  }
  // The buffers are the capture's own, valid for this emission.
  m_AudioBufferList.numberBuffers = packet->channelCount;
  // The size of one channel's buffer: 512 frames take 512 * 4 = 2048 bytes. m_AudioPkg.Size
  // carries this figure too, not the sum over the channels.
  const uint32_t bytes = packet->frames * static_cast<uint32_t>(sizeof(float));
  for (uint32_t channel = 0; channel < packet->channelCount; ++channel) {
    tAudioBuffer& buffer = m_AudioBufferList.buffers[channel];
    buffer.numberChannels = 1;
    buffer.dataByteSize = bytes;
    buffer.data = const_cast<float*>(packet->channels[channel]);
  }
  // A silent packet is still signalled with its time, but with size 0 and null data, so receivers
  // must check Data before using it.
  m_AudioPkg.Size = packet->silent ? 0 : bytes;
  m_AudioPkg.Data = packet->silent ? nullptr : &m_AudioBufferList;
  m_AudioPkg.TimeStemp = talk_base::Time();
  SignalDataReady(1, &m_AudioPkg);
}

void CamMacAudioReader::SetSelectedAudioDevice(const std::string& namePrefix) {
  std::lock_guard<std::mutex> lock(m_NameMutex);
  m_SelectedDeviceName = namePrefix;
}

std::string CamMacAudioReader::GetSelectedAudioDevice() const {
  std::lock_guard<std::mutex> lock(m_NameMutex);
  return m_SelectedDeviceName;
}

void CamMacAudioReader::OnConfigChanged(const std::string& name, const QVObj& value) {
  if (name != CamMacAudioReaderConfig::kAudioSource) return;
  // A value that is not text clears the chosen name.
  SetSelectedAudioDevice(value.GetType() == QVObj::TYPE_STRING ? value.GetString() : "");
}
