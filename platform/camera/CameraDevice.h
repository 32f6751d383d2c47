#ifndef PLATFORM_CAMERA_CAMERADEVICE_H_
#define PLATFORM_CAMERA_CAMERADEVICE_H_

#include <vector>

#include "platform/camera/CameraTypes.h"

namespace qvplatform {

// An opened camera. Frames arrive on a capture thread of the device between
// Start and Stop. Closed when the object goes.
class CameraDevice {
 public:
  virtual ~CameraDevice() = default;

  virtual const CameraDeviceInfo& Info() const = 0;
  // The pixel formats the camera offers with their sizes.
  virtual std::vector<CameraFormat> Formats() = 0;
  // Chooses a format near the wanted size and starts delivering frames;
  // false (and logged) when the camera cannot stream. The camera may
  // deliver another size than asked for: see StreamSize.
  virtual bool Start(CameraSize wanted, CameraFrameCallback onFrame, CameraEndCallback onEnd) = 0;
  // Ends delivery; waits for a callback in progress, none runs after it
  // returns. Safe when not started.
  virtual void Stop() = 0;
  // The size of the frames of the current (or last) run.
  virtual CameraSize StreamSize() const = 0;
};

}  // namespace qvplatform

#endif  // PLATFORM_CAMERA_CAMERADEVICE_H_
