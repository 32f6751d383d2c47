#ifndef PLATFORM_CAMERA_CAMERATYPES_H_
#define PLATFORM_CAMERA_CAMERATYPES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvplatform {

// A camera as the user sees it.
struct CameraDeviceInfo {
  std::string id;    // the back end's name (a device node); pass it back to Open
  std::string name;  // what the user sees, e.g. "Integrated Camera"
};

struct CameraSize {
  int width = 0;
  int height = 0;
};

// One pixel format a camera offers (a V4L2 four-character code) with its
// picture sizes; no sizes means the camera did not list them.
struct CameraFormat {
  uint32_t fourcc = 0;
  std::vector<CameraSize> sizes;
};

// One converted camera picture: 32-bit B, G, R, A bytes per pixel. Valid
// only during the callback that gets it: the next frame overwrites it.
struct CameraFrame {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  uint32_t sequence = 0;  // counts the frames of one run from 0
};

// Run on the camera's capture thread. They must not call back into the
// camera device.
using CameraFrameCallback = std::function<void(const CameraFrame&)>;
// Capture ended by itself (the device failed or went away); no frame
// follows. The device still needs Stop.
using CameraEndCallback = std::function<void(const std::string& reason)>;

}  // namespace qvplatform

#endif  // PLATFORM_CAMERA_CAMERATYPES_H_
