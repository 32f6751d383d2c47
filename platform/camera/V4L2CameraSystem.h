#ifndef PLATFORM_CAMERA_V4L2CAMERASYSTEM_H_
#define PLATFORM_CAMERA_V4L2CAMERASYSTEM_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/camera/CameraSystem.h"
#include "platform/camera/V4L2DeviceIo.h"

namespace qvplatform {

// The V4L2 capture devices reached through `io`; the first one listed is
// the system's default camera.
class V4L2CameraSystem : public CameraSystem {
 public:
  explicit V4L2CameraSystem(std::shared_ptr<V4L2DeviceIo> io);

  // Nodes that are streaming capture devices, named by their card name.
  std::vector<CameraDeviceInfo> Devices() override;
  std::unique_ptr<CameraDevice> Open(const std::string& id, std::string* error) override;

 private:
  const std::shared_ptr<V4L2DeviceIo> io_;
};

}  // namespace qvplatform

#endif  // PLATFORM_CAMERA_V4L2CAMERASYSTEM_H_
