#ifndef PLATFORM_CAMERA_V4L2CAMERADEVICE_H_
#define PLATFORM_CAMERA_V4L2CAMERADEVICE_H_

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/camera/CameraDevice.h"
#include "platform/camera/CameraFrameConverter.h"
#include "platform/camera/V4L2DeviceIo.h"

namespace qvplatform {

// A V4L2 capture device streaming into memory-mapped driver buffers. The
// capture thread waits in poll on the device and on a wake-up descriptor
// that Stop signals, converts each filled buffer to BGRA into one buffer
// made at Start, and hands the buffer back to the driver.
class V4L2CameraDevice : public CameraDevice {
 public:
  static constexpr uint32_t kBufferCount = 4;

  // Null, with error set, when the node cannot be opened or is not a
  // streaming capture device.
  static std::unique_ptr<V4L2CameraDevice> Open(std::shared_ptr<V4L2DeviceIo> io, const std::string& path,
                                                std::string* error);
  // The card name of a streaming capture device; false for anything else.
  static bool QueryCaptureName(V4L2DeviceIo& io, int fd, std::string* name);

  ~V4L2CameraDevice() override;

  const CameraDeviceInfo& Info() const override { return info_; }
  std::vector<CameraFormat> Formats() override;
  // Prefers, among the formats we convert, uncompressed ones offering the
  // wanted size, then MJPEG; the driver has the last word on the size.
  bool Start(CameraSize wanted, CameraFrameCallback onFrame, CameraEndCallback onEnd) override;
  void Stop() override;
  CameraSize StreamSize() const override { return {converter_.width(), converter_.height()}; }

 private:
  struct MappedBuffer {
    void* address = nullptr;
    size_t length = 0;
  };

  V4L2CameraDevice(std::shared_ptr<V4L2DeviceIo> io, int fd, int wakeFd, CameraDeviceInfo info);

  int Xioctl(unsigned long request, void* argument);
  std::vector<CameraSize> FrameSizes(uint32_t fourcc);
  uint32_t ChooseFormat(const std::vector<CameraFormat>& formats, CameraSize wanted) const;
  bool SetFormat(uint32_t fourcc, CameraSize wanted);
  bool MapBuffers();
  bool QueueBuffer(uint32_t index);
  void ReleaseBuffers();
  bool StartStreaming();

  void CaptureLoop();
  // False when capture has to end.
  bool TakeFilledBuffer();
  void DeliverBuffer(const v4l2_buffer& buffer);
  void EndCapture(const std::string& reason);
  void DrainWakeUp();

  const std::shared_ptr<V4L2DeviceIo> io_;
  const int fd_;
  const int wakeFd_;  // eventfd: Stop's wake-up for the capture thread
  const CameraDeviceInfo info_;

  // Set up by Start, read by the capture thread, torn down by Stop after
  // the thread has been joined: never touched by two threads at once.
  CameraFrameConverter converter_;
  std::vector<MappedBuffer> buffers_;
  std::vector<uint8_t> bgra_;
  CameraFrameCallback onFrame_;
  CameraEndCallback onEnd_;
  uint32_t sequence_ = 0;
  bool streaming_ = false;
  std::thread thread_;
};

}  // namespace qvplatform

#endif  // PLATFORM_CAMERA_V4L2CAMERADEVICE_H_
