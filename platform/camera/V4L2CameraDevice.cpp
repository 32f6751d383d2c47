/*
 * Streams from a V4L2 capture node through memory-mapped buffers. Start chooses a format, maps and
 * queues the buffers, turns streaming on and only then starts the capture thread. That thread
 * polls the camera together with an eventfd, and for every filled buffer converts the picture,
 * runs the frame callback and queues the buffer again. Stop wakes the thread through the eventfd
 * and joins it before it takes anything down, which is why the state they share needs no lock.
 * When capture ends by itself the thread reports it and returns, but the device counts as
 * streaming until Stop.
 */
#include "platform/camera/V4L2CameraDevice.h"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/LogMessage.h"

namespace qvplatform {
namespace {

// In order of preference: cheap to convert first, MJPEG (a JPEG decode per
// frame) only when nothing else offers the size.
constexpr uint32_t kPreferredFormats[] = {
    V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY,  V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUV420,
    V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG,
};

std::string FourccText(uint32_t fourcc) {
  std::string text(4, ' ');
  // The code's lowest byte is its first character, so YUYV has its first Y in bits 0 to 7.
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
  return text;
}

std::string ErrnoText(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// The result points into formats and is valid only as long as that vector is unchanged.
const CameraFormat* FindFormat(const std::vector<CameraFormat>& formats, uint32_t fourcc) {
  for (const CameraFormat& format : formats) {
    if (format.fourcc == fourcc) return &format;
  }
  return nullptr;
}

// A format that lists no sizes may still have the one wanted.
bool OffersSize(const CameraFormat& format, CameraSize wanted) {
  if (format.sizes.empty()) return true;
  for (const CameraSize& size : format.sizes) {
    if (size.width == wanted.width && size.height == wanted.height) return true;
  }
  return false;
}

v4l2_buffer MmapCaptureBuffer(uint32_t index) {
  // Zeroed first, because the driver also reads fields that are not set here.
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  buffer.index = index;
  return buffer;
}

}  // namespace

// Until the device object exists, each failure has to close fd by hand; from then on the
// destructor closes both descriptors.
std::unique_ptr<V4L2CameraDevice> V4L2CameraDevice::Open(std::shared_ptr<V4L2DeviceIo> io,
                                                          const std::string& path, std::string* error) {
  const int fd = io->Open(path);
  if (fd < 0) {
    *error = ErrnoText(("open " + path).c_str());
    return nullptr;
  }
  CameraDeviceInfo info{path, ""};
  if (!QueryCaptureName(*io, fd, &info.name)) {
    *error = path + " is not a streaming capture device";
    io->Close(fd);
    return nullptr;
  }
  // Non-blocking, because DrainWakeUp reads until nothing is left and would otherwise hang on its
  // last read.
  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    *error = ErrnoText("eventfd");
    io->Close(fd);
    return nullptr;
  }
  return std::unique_ptr<V4L2CameraDevice>(new V4L2CameraDevice(std::move(io), fd, wakeFd, std::move(info)));
}

bool V4L2CameraDevice::QueryCaptureName(V4L2DeviceIo& io, int fd, std::string* name) {
  v4l2_capability capability{};
  if (io.Ioctl(fd, VIDIOC_QUERYCAP, &capability) < 0) return false;
  // A node of a multi-node driver describes itself in device_caps.
  const uint32_t caps =
      (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
  // The name sits in a fixed-size array, so the search for its end is bounded by the array's size.
  const char* card = reinterpret_cast<const char*>(capability.card);
  *name = std::string(card, strnlen(card, sizeof(capability.card)));
  return true;
}

V4L2CameraDevice::V4L2CameraDevice(std::shared_ptr<V4L2DeviceIo> io, int fd, int wakeFd, CameraDeviceInfo info)
    : io_(std::move(io)), fd_(fd), wakeFd_(wakeFd), info_(std::move(info)) {}

// Stop comes first because the capture thread polls both descriptors until it is joined.
V4L2CameraDevice::~V4L2CameraDevice() {
  Stop();
  io_->Close(fd_);
  close(wakeFd_);
}

int V4L2CameraDevice::Xioctl(unsigned long request, void* argument) {
  int result;
  // A signal can interrupt the call before it has done its work; the same request is then simply
  // made again.
  do {
    result = io_->Ioctl(fd_, request, argument);
  } while (result < 0 && errno == EINTR);
  return result;
}

std::vector<CameraFormat> V4L2CameraDevice::Formats() {
  std::vector<CameraFormat> formats;
  v4l2_fmtdesc description{};
  description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The driver ends the list by failing for the first index past it, so any error counts as the
  // end.
  for (description.index = 0; Xioctl(VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
    formats.push_back({description.pixelformat, FrameSizes(description.pixelformat)});
  }
  return formats;
}

// Discrete sizes only; a driver with size ranges takes what S_FMT asks.
std::vector<CameraSize> V4L2CameraDevice::FrameSizes(uint32_t fourcc) {
  std::vector<CameraSize> sizes;
  v4l2_frmsizeenum size{};
  size.pixel_format = fourcc;
  for (size.index = 0; Xioctl(VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
    // Leaves the list empty for a driver that reports ranges, which OffersSize takes as possibly
    // offering any size.
    if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    sizes.push_back({static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height)});
  }
  return sizes;
}

// The first pass wants the exact size, the second settles for any convertible format. With YUYV at
// 640x480 and MJPEG at 1280x720, asking for 1280x720 gives MJPEG, while asking for 1920x1080 finds
// no match and falls back to YUYV. 0 means that nothing on offer can be converted.
uint32_t V4L2CameraDevice::ChooseFormat(const std::vector<CameraFormat>& formats, CameraSize wanted) const {
  for (uint32_t fourcc : kPreferredFormats) {
    const CameraFormat* format = FindFormat(formats, fourcc);
    if (format && OffersSize(*format, wanted)) return fourcc;
  }
  for (uint32_t fourcc : kPreferredFormats) {
    if (FindFormat(formats, fourcc)) return fourcc;
  }
  return 0;
}

bool V4L2CameraDevice::SetFormat(uint32_t fourcc, CameraSize wanted) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = static_cast<uint32_t>(wanted.width);
  format.fmt.pix.height = static_cast<uint32_t>(wanted.height);
  format.fmt.pix.pixelformat = fourcc;
  format.fmt.pix.field = V4L2_FIELD_ANY;
  if (Xioctl(VIDIOC_S_FMT, &format) < 0) {
    LOG(LS_ERROR) << "camera " << info_.id << ": " << ErrnoText("VIDIOC_S_FMT");
    return false;
  }
  // The driver answers with what it will really deliver.
  const v4l2_pix_format& pix = format.fmt.pix;
  // Set up from the answer, not the request: size, row length and even the pixel format may differ
  // from what was asked.
  if (!converter_.Configure(pix.pixelformat, static_cast<int>(pix.width), static_cast<int>(pix.height),
                            static_cast<int>(pix.bytesperline))) {
    LOG(LS_ERROR) << "camera " << info_.id << ": cannot convert " << FourccText(pix.pixelformat) << " "
                  << pix.width << "x" << pix.height << " (row " << pix.bytesperline << ")";
    return false;
  }
  LOG(LS_INFO) << "camera " << info_.id << ": " << FourccText(pix.pixelformat) << " " << pix.width << "x"
               << pix.height;
  return true;
}

bool V4L2CameraDevice::MapBuffers() {
  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(VIDIOC_REQBUFS, &request) < 0 || request.count == 0) {
    LOG(LS_ERROR) << "camera " << info_.id << ": no capture buffers (" << ErrnoText("VIDIOC_REQBUFS") << ")";
    return false;
  }
  // The driver may grant another number than kBufferCount. The list takes its full length before
  // any mapping, so that after a failure halfway ReleaseBuffers unmaps what was mapped and skips
  // the entries whose address is still null.
  buffers_.resize(request.count);
  for (uint32_t index = 0; index < request.count; ++index) {
    v4l2_buffer buffer = MmapCaptureBuffer(index);
    if (Xioctl(VIDIOC_QUERYBUF, &buffer) < 0) {
      LOG(LS_ERROR) << "camera " << info_.id << ": " << ErrnoText("VIDIOC_QUERYBUF");
      return false;
    }
    // The offset is the driver's token for this buffer, valid only for mapping it.
    void* address = io_->Mmap(buffer.length, fd_, buffer.m.offset);
    if (address == MAP_FAILED) {
      LOG(LS_ERROR) << "camera " << info_.id << ": " << ErrnoText("mmap");
      return false;
    }
    buffers_[index] = {address, buffer.length};
  }
  return true;
}

bool V4L2CameraDevice::QueueBuffer(uint32_t index) {
  v4l2_buffer buffer = MmapCaptureBuffer(index);
  return Xioctl(VIDIOC_QBUF, &buffer) == 0;
}

// Works from any stage of a failed Start as well as from Stop, and does nothing when no buffers
// were granted. Unmapping comes first, since a driver may refuse to free buffers that are still
// mapped.
void V4L2CameraDevice::ReleaseBuffers() {
  for (const MappedBuffer& buffer : buffers_) {
    if (buffer.address) io_->Munmap(buffer.address, buffer.length);
  }
  const bool requested = !buffers_.empty();
  buffers_.clear();
  if (!requested) return;
  // Count 0 gives the driver's buffers back, so that another format may be set.
  v4l2_requestbuffers request{};
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  Xioctl(VIDIOC_REQBUFS, &request);
}

bool V4L2CameraDevice::StartStreaming() {
  // Every buffer is queued before streaming starts, so the driver has somewhere to put the first
  // pictures.
  for (uint32_t index = 0; index < buffers_.size(); ++index) {
    if (!QueueBuffer(index)) {
      LOG(LS_ERROR) << "camera " << info_.id << ": " << ErrnoText("VIDIOC_QBUF");
      return false;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(VIDIOC_STREAMON, &type) < 0) {
    LOG(LS_ERROR) << "camera " << info_.id << ": " << ErrnoText("VIDIOC_STREAMON");
    return false;
  }
  return true;
}

bool V4L2CameraDevice::Start(CameraSize wanted, CameraFrameCallback onFrame, CameraEndCallback onEnd) {
  // Also refuses after capture ended by itself, until Stop has joined the old thread.
  if (streaming_) return false;
  const uint32_t fourcc = ChooseFormat(Formats(), wanted);
  if (fourcc == 0) {
    LOG(LS_ERROR) << "camera " << info_.id << ": offers no format we can convert";
    return false;
  }
  // The steps depend on each other and stop at the first failure; each has logged its own reason.
  if (!SetFormat(fourcc, wanted) || !MapBuffers() || !StartStreaming()) {
    ReleaseBuffers();
    return false;
  }
  const int width = converter_.width();
  // Rows are packed: 1280x720 takes 1280 * 4 * 720 = 3686400 bytes. The buffer is reused for every
  // frame of the run.
  bgra_.assign(static_cast<size_t>(width) * 4 * static_cast<size_t>(converter_.height()), 0);
  onFrame_ = std::move(onFrame);
  onEnd_ = std::move(onEnd);
  sequence_ = 0;
  streaming_ = true;
  // Last, because the thread reads the callbacks, the buffers and the converter as soon as it
  // runs.
  thread_ = std::thread(&V4L2CameraDevice::CaptureLoop, this);
  return true;
}

void V4L2CameraDevice::Stop() {
  // Makes Stop harmless before Start and when called twice.
  if (!streaming_) return;
  const uint64_t wake = 1;
  if (write(wakeFd_, &wake, sizeof(wake)) < 0) LOG(LS_ERROR) << "camera: " << ErrnoText("eventfd write");
  // Waits for a frame callback in progress. Called from a callback, the thread would be joining
  // itself.
  thread_.join();
  // A thread that ended by itself has not consumed the wake-up; left in the eventfd, it would end
  // the next run at once.
  DrainWakeUp();
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Only after the join, as the thread may still be reading a mapped buffer or queueing it.
  Xioctl(VIDIOC_STREAMOFF, &type);
  ReleaseBuffers();
  onFrame_ = nullptr;
  onEnd_ = nullptr;
  streaming_ = false;
}

void V4L2CameraDevice::DrainWakeUp() {
  uint64_t count;
  while (read(wakeFd_, &count, sizeof(count)) > 0) {
  }
}

void V4L2CameraDevice::CaptureLoop() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // No time-out: a frame or Stop's wake-up ends every wait.
    if (io_->Poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      EndCapture(ErrnoText("poll"));
      return;
    }
    // Checked before the camera, so a stop request wins over a waiting frame. Returning without
    // EndCapture means that an ordinary Stop does not run the end callback.
    if (fds[1].revents) return;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      EndCapture("the device reported an error");
      return;
    }
    if ((fds[0].revents & POLLIN) && !TakeFilledBuffer()) return;
  }
}

// Returns whether the capture loop should go on; each false follows an EndCapture.
bool V4L2CameraDevice::TakeFilledBuffer() {
  v4l2_buffer buffer = MmapCaptureBuffer(0);
  if (Xioctl(VIDIOC_DQBUF, &buffer) < 0) {
    // Poll reported a buffer but none is ready after all: go back to waiting.
    if (errno == EAGAIN) return true;
    EndCapture(ErrnoText("VIDIOC_DQBUF"));
    return false;
  }
  // The index is used to look into buffers_, so it has to be checked first.
  if (buffer.index >= buffers_.size()) {
    EndCapture("the driver returned an unknown buffer");
    return false;
  }
  // The buffer is ours only between taking and queueing it, so the picture is converted before it
  // goes back. Skipped pictures are queued again too, or the driver would run out of buffers.
  DeliverBuffer(buffer);
  if (!QueueBuffer(buffer.index)) {
    EndCapture(ErrnoText("VIDIOC_QBUF"));
    return false;
  }
  return true;
}

void V4L2CameraDevice::DeliverBuffer(const v4l2_buffer& buffer) {
  // A buffer the driver marks as damaged, or one that does not convert
  // (a broken JPEG), is skipped: the next one may be whole.
  if (buffer.flags & V4L2_BUF_FLAG_ERROR) return;
  const MappedBuffer& mapped = buffers_[buffer.index];
  // Never reads past the mapping, whatever length the driver reports.
  const size_t used = buffer.bytesused < mapped.length ? buffer.bytesused : mapped.length;
  const int bytesPerRow = converter_.width() * 4;
  if (!converter_.Convert(static_cast<const uint8_t*>(mapped.address), used, bgra_.data(), bytesPerRow)) return;
  CameraFrame frame;
  frame.pixels = bgra_.data();
  frame.width = converter_.width();
  frame.height = converter_.height();
  frame.bytesPerRow = bytesPerRow;
  // Counted only for delivered frames, so skipped buffers leave no gap in the numbers.
  frame.sequence = sequence_++;
  onFrame_(frame);
}

// Runs on the capture thread, whose loop returns right afterwards, so onEnd_ runs at most once per
// run. It leaves streaming_ set, so that Stop still joins the thread and frees the buffers.
void V4L2CameraDevice::EndCapture(const std::string& reason) {
  LOG(LS_ERROR) << "camera " << info_.id << ": capture ended: " << reason;
  if (onEnd_) onEnd_(reason);
}

}  // namespace qvplatform
