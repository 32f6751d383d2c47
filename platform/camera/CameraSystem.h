#ifndef PLATFORM_CAMERA_CAMERASYSTEM_H_
#define PLATFORM_CAMERA_CAMERASYSTEM_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/camera/CameraDevice.h"
#include "platform/camera/CameraTypes.h"

namespace qvplatform {

// The system's cameras. The caller picks the implementation:
// V4L2CameraSystem in the application, FakeCameraSystem in unit tests.
class CameraSystem {
 public:
  virtual ~CameraSystem() = default;

  // Every camera that can stream, the system's default first.
  virtual std::vector<CameraDeviceInfo> Devices() = 0;
  // Null, with error set, when the camera cannot be opened. The system
  // must outlive the device.
  virtual std::unique_ptr<CameraDevice> Open(const std::string& id, std::string* error) = 0;
};

}  // namespace qvplatform

#endif  // PLATFORM_CAMERA_CAMERASYSTEM_H_
