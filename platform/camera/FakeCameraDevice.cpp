/*
 * Plays a camera whose capture is stepped by hand instead of by a thread. Start picks a size and
 * sizes two buffers; DeliverFrame then draws a picture as 24-bit rows, converts it and passes it
 * to the frame callback, until Stop or Fail ends the run. One mutex is held even while a callback
 * runs, so a callback must not call back into the device.
 */
#include "platform/camera/FakeCameraDevice.h"

#include <linux/videodev2.h>

#include <utility>

#include "platform/camera/FakeCameraPicture.h"
#include "platform/camera/FakeCameraSystem.h"

namespace qvplatform {
namespace {

constexpr int kSentBytesPerPixel = 3;

}  // namespace

FakeCameraDevice::FakeCameraDevice(FakeCameraSystem& system, CameraDeviceInfo info, std::vector<CameraSize> sizes,
                                   int rowPadding)
    : system_(system), info_(std::move(info)), sizes_(std::move(sizes)), rowPadding_(rowPadding) {}

// Forget takes this device off the system's list, so the system must still be alive here.
FakeCameraDevice::~FakeCameraDevice() {
  Stop();
  system_.Forget(this);
}

std::vector<CameraFormat> FakeCameraDevice::Formats() { return {{V4L2_PIX_FMT_BGR24, sizes_}}; }

bool FakeCameraDevice::Start(CameraSize wanted, CameraFrameCallback onFrame, CameraEndCallback onEnd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_ || sizes_.empty()) return false;
  // Only an exact match replaces the first size: with 640x480 and 1280x720 on offer, asking for
  // 1000x700 gives 640x480.
  size_ = sizes_.front();
  for (const CameraSize& size : sizes_) {
    if (size.width == wanted.width && size.height == wanted.height) size_ = size;
  }
  if (!converter_.Configure(V4L2_PIX_FMT_BGR24, size_.width, size_.height, 0)) return false;
  bgr_.assign(static_cast<size_t>(size_.width) * kSentBytesPerPixel * size_.height, 0);
  // With width 640 and rowPadding 16 a delivered row takes 640 * 4 + 16 = 2576 bytes.
  bgra_.assign(static_cast<size_t>(size_.width * 4 + rowPadding_) * size_.height, 0);
  onFrame_ = std::move(onFrame);
  onEnd_ = std::move(onEnd);
  sequence_ = 0;
  started_ = true;
  return true;
}

void FakeCameraDevice::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = false;
  onFrame_ = nullptr;
  onEnd_ = nullptr;
}

CameraSize FakeCameraDevice::StreamSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_;
}

bool FakeCameraDevice::DeliverFrame() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) return false;
  const int sentRow = size_.width * kSentBytesPerPixel;
  FakeCameraPicture::FillBgr24(bgr_.data(), sentRow, size_.width, size_.height, sequence_);
  const int bytesPerRow = size_.width * 4 + rowPadding_;
  if (!converter_.Convert(bgr_.data(), bgr_.size(), bgra_.data(), bytesPerRow)) return false;
  CameraFrame frame;
  frame.pixels = bgra_.data();
  frame.width = size_.width;
  frame.height = size_.height;
  frame.bytesPerRow = bytesPerRow;
  frame.sequence = sequence_++;
  onFrame_(frame);
  return true;
}

bool FakeCameraDevice::Fail(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) return false;
  // Cleared before the callback, so a second Fail returns false and onEnd_ runs at most once per
  // run.
  started_ = false;
  if (onEnd_) onEnd_(reason);
  return true;
}

bool FakeCameraDevice::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

}  // namespace qvplatform
