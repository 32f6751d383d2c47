#ifndef PLATFORM_CAMERA_FAKECAMERASYSTEM_H_
#define PLATFORM_CAMERA_FAKECAMERASYSTEM_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/camera/CameraSystem.h"

namespace qvplatform {

class FakeCameraDevice;

// Cameras held in memory for unit tests. The test adds cameras and drives
// the devices that the code under test opens (FakeCameraDevice).
class FakeCameraSystem : public CameraSystem {
 public:
  FakeCameraSystem() = default;
  ~FakeCameraSystem() override;

  // A camera offering the sizes (640 x 480 when none are given) whose
  // frames have rowPadding extra bytes at the end of every row.
  void AddCamera(const std::string& id, const std::string& name, std::vector<CameraSize> sizes = {},
                 int rowPadding = 0);
  void RemoveCamera(const std::string& id);
  // The newest opened device still alive; null when there is none.
  FakeCameraDevice* LatestDevice() const;
  int OpenCount() const;

  std::vector<CameraDeviceInfo> Devices() override;
  // Fails for an id that is not one of the cameras.
  std::unique_ptr<CameraDevice> Open(const std::string& id, std::string* error) override;

  // For FakeCameraDevice.
  void Forget(FakeCameraDevice* device);

 private:
  struct Camera {
    CameraDeviceInfo info;
    std::vector<CameraSize> sizes;
    int rowPadding;
  };

  // Guards everything below: the code under test and the test may use the
  // system from different threads.
  mutable std::mutex mutex_;
  std::vector<Camera> cameras_;
  std::vector<FakeCameraDevice*> devices_;
  int openCount_ = 0;
};

}  // namespace qvplatform

#endif  // PLATFORM_CAMERA_FAKECAMERASYSTEM_H_
