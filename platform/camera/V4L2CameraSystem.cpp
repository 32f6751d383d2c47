/*
 * Lists cameras by opening each candidate node just long enough to ask for its capture name, and
 * opens a chosen one by passing its id on as the node path.
 */
#include "platform/camera/V4L2CameraSystem.h"

#include <utility>

#include "platform/camera/V4L2CameraDevice.h"

namespace qvplatform {

V4L2CameraSystem::V4L2CameraSystem(std::shared_ptr<V4L2DeviceIo> io) : io_(std::move(io)) {}

std::vector<CameraDeviceInfo> V4L2CameraSystem::Devices() {
  std::vector<CameraDeviceInfo> devices;
  for (const std::string& node : io_->DeviceNodes()) {
    const int fd = io_->Open(node);
    // A node that cannot be opened is left out without an error.
    if (fd < 0) continue;
    CameraDeviceInfo info{node, ""};
    if (V4L2CameraDevice::QueryCaptureName(*io_, fd, &info.name)) devices.push_back(std::move(info));
    io_->Close(fd);
  }
  return devices;
}

std::unique_ptr<CameraDevice> V4L2CameraSystem::Open(const std::string& id, std::string* error) {
  return V4L2CameraDevice::Open(io_, id, error);
}

}  // namespace qvplatform
