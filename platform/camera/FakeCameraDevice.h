#ifndef PLATFORM_CAMERA_FAKECAMERADEVICE_H_
#define PLATFORM_CAMERA_FAKECAMERADEVICE_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/camera/CameraDevice.h"
#include "platform/camera/CameraFrameConverter.h"

namespace qvplatform {

class FakeCameraSystem;

// A camera driven by the test: DeliverFrame plays the part of the capture
// thread on the calling thread. Frames show FakeCameraPicture, sent as
// 24-bit B, G, R and converted like a real camera's.
class FakeCameraDevice : public CameraDevice {
 public:
  // Every delivered row ends with rowPadding extra bytes.
  FakeCameraDevice(FakeCameraSystem& system, CameraDeviceInfo info, std::vector<CameraSize> sizes,
                   int rowPadding = 0);
  ~FakeCameraDevice() override;

  const CameraDeviceInfo& Info() const override { return info_; }
  std::vector<CameraFormat> Formats() override;
  // The wanted size when offered, else the first size, as a driver would.
  bool Start(CameraSize wanted, CameraFrameCallback onFrame, CameraEndCallback onEnd) override;
  void Stop() override;
  CameraSize StreamSize() const override;

  // The next picture; false (nothing delivered) while not started.
  bool DeliverFrame();
  // Ends capture as a failing device does; false while not started.
  bool Fail(const std::string& reason);
  bool started() const;

 private:
  FakeCameraSystem& system_;
  const CameraDeviceInfo info_;
  const std::vector<CameraSize> sizes_;
  const int rowPadding_;
  // Held while a frame is delivered, so that Stop waits for a callback in
  // progress as a real camera's does; guards everything below.
  mutable std::mutex mutex_;
  CameraFrameConverter converter_;
  std::vector<uint8_t> bgr_;   // the picture as sent
  std::vector<uint8_t> bgra_;  // as delivered
  CameraFrameCallback onFrame_;
  CameraEndCallback onEnd_;
  CameraSize size_;
  uint32_t sequence_ = 0;
  bool started_ = false;
};

}  // namespace qvplatform

#endif  // PLATFORM_CAMERA_FAKECAMERADEVICE_H_
