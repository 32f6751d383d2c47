/*
 * Keeps the devices, a default id for each direction and plain pointers to the streams it created,
 * all guarded by mutex_. Methods that lock it then rely on StateOf and HasDeviceLocked, which
 * expect the lock to be held already; mutex_ is not recursive, so a locking method must not call
 * another. The caller owns the streams, and each one takes itself off the list through Forget when
 * destroyed.
 */
#include "platform/audio/FakeAudioDeviceSet.h"

#include <algorithm>
#include <utility>

#include "platform/audio/FakeAudioCaptureStream.h"

namespace qvplatform {

FakeAudioDeviceSet::FakeAudioDeviceSet(std::vector<AudioDevice> devices) : devices_(std::move(devices)) {}

FakeAudioDeviceSet::~FakeAudioDeviceSet() = default;

void FakeAudioDeviceSet::AddDevice(const AudioDevice& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.push_back(device);
}

void FakeAudioDeviceSet::RemoveDevice(const std::string& deviceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the id is compared, so an input and an output sharing it both go. A default naming the
  // removed device stays as it is.
  devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                [&](const AudioDevice& device) { return device.id == deviceId; }),
                 devices_.end());
}

void FakeAudioDeviceSet::SetInitialDefault(AudioDirection direction, const std::string& deviceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The id is not checked against the devices, and changes is not raised.
  StateOf(direction).defaultId = deviceId;
}

void FakeAudioDeviceSet::FailSettingDefault(AudioDirection direction, bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  StateOf(direction).failSetting = fail;
}

int FakeAudioDeviceSet::DefaultChanges(AudioDirection direction) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return StateOf(direction).changes;
}

FakeAudioCaptureStream* FakeAudioDeviceSet::LatestCaptureStream() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Streams are appended as they are created, so after A, B and C, destroying C makes B the
  // latest. The pointer is good only while its owner keeps the stream.
  return streams_.empty() ? nullptr : streams_.back();
}

std::vector<AudioDevice> FakeAudioDeviceSet::Devices() {
  std::lock_guard<std::mutex> lock(mutex_);
  return devices_;
}

std::string FakeAudioDeviceSet::DefaultDeviceId(AudioDirection direction) {
  std::lock_guard<std::mutex> lock(mutex_);
  return StateOf(direction).defaultId;
}

bool FakeAudioDeviceSet::SetDefaultDevice(AudioDirection direction, const std::string& deviceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  DirectionState& state = StateOf(direction);
  // A refused switch leaves both the default and the count untouched.
  if (state.failSetting || !HasDeviceLocked(direction, deviceId)) return false;
  state.defaultId = deviceId;
  // Choosing the device that is already the default counts too.
  ++state.changes;
  return true;
}

std::unique_ptr<AudioCaptureStream> FakeAudioDeviceSet::CreateCaptureStream(
    const std::string& inputDeviceId, const AudioCaptureFormat& format, AudioPacketCallback onPacket) {
  // The id is not checked here; an unknown one makes Prepare or Start fail.
  auto stream = std::make_unique<FakeAudioCaptureStream>(*this, inputDeviceId, format, std::move(onPacket));
  std::lock_guard<std::mutex> lock(mutex_);
  streams_.push_back(stream.get());
  return stream;
}

bool FakeAudioDeviceSet::HasDevice(AudioDirection direction, const std::string& deviceId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return HasDeviceLocked(direction, deviceId);
}

void FakeAudioDeviceSet::Forget(FakeAudioCaptureStream* stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Removal keeps the order of the others, which LatestCaptureStream relies on.
  streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

FakeAudioDeviceSet::DirectionState& FakeAudioDeviceSet::StateOf(AudioDirection direction) {
  // The reference points at guarded state, so the caller holds mutex_ for as long as it uses it.
  return direction == AudioDirection::Input ? input_ : output_;
}

const FakeAudioDeviceSet::DirectionState& FakeAudioDeviceSet::StateOf(AudioDirection direction) const {
  return direction == AudioDirection::Input ? input_ : output_;
}

bool FakeAudioDeviceSet::HasDeviceLocked(AudioDirection direction, const std::string& deviceId) const {
  return std::any_of(devices_.begin(), devices_.end(), [&](const AudioDevice& device) {
    // Both must match: an output's id is not found when asked for as an input.
    return device.direction == direction && device.id == deviceId;
  });
}

}  // namespace qvplatform
