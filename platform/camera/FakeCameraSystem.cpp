/*
 * Keeps a list of pretend cameras and hands out devices made from them. Open copies the camera's
 * data into a new device that the caller owns, and keeps only a plain pointer to it for
 * LatestDevice. The device's destructor calls Forget, which drops that pointer, so the system has
 * to outlive its devices.
 */
#include "platform/camera/FakeCameraSystem.h"

#include <algorithm>
#include <utility>

#include "platform/camera/FakeCameraDevice.h"

namespace qvplatform {

FakeCameraSystem::~FakeCameraSystem() = default;

void FakeCameraSystem::AddCamera(const std::string& id, const std::string& name, std::vector<CameraSize> sizes,
                                 int rowPadding) {
  if (sizes.empty()) sizes.push_back({640, 480});
  std::lock_guard<std::mutex> lock(mutex_);
  cameras_.push_back({{id, name}, std::move(sizes), rowPadding});
}

// Devices already opened keep running, since they hold their own copies; only Devices and later
// Open calls miss the camera.
void FakeCameraSystem::RemoveCamera(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  cameras_.erase(std::remove_if(cameras_.begin(), cameras_.end(),
                                [&](const Camera& camera) { return camera.info.id == id; }),
                 cameras_.end());
}

FakeCameraDevice* FakeCameraSystem::LatestDevice() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return devices_.empty() ? nullptr : devices_.back();
}

int FakeCameraSystem::OpenCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openCount_;
}

std::vector<CameraDeviceInfo> FakeCameraSystem::Devices() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CameraDeviceInfo> devices;
  for (const Camera& camera : cameras_) devices.push_back(camera.info);
  return devices;
}

std::unique_ptr<CameraDevice> FakeCameraSystem::Open(const std::string& id, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Camera& camera : cameras_) {
    if (camera.info.id != id) continue;
    auto device = std::make_unique<FakeCameraDevice>(*this, camera.info, camera.sizes, camera.rowPadding);
    devices_.push_back(device.get());
    // Counts successful opens and never goes down, not even when a device is destroyed.
    ++openCount_;
    return device;
  }
  *error = "no camera " + id;
  return nullptr;
}

void FakeCameraSystem::Forget(FakeCameraDevice* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  // std::remove keeps the order of the rest, so the back of the list is still the newest living
  // device.
  devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

}  // namespace qvplatform
