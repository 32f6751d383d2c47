/*
 * Plays the part of a V4L2 driver in memory, so that capture code can run without a camera. Tests
 * add nodes and supply pictures or errors, while the code under test goes through Open, Ioctl,
 * Mmap and Poll. A buffer index waits in queued_ until FillNextBuffer moves it to filled_, and a
 * dequeue hands it back. Each descriptor is a real eventfd that becomes readable when there is
 * something to dequeue. Format, buffers and streaming state are shared by all nodes, so one
 * capture runs at a time.
 */
#include "tests/platform/camera/ScriptedV4L2Device.h"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qvtest {
namespace {

int BytesPerPixel(uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
      return 2;
    case V4L2_PIX_FMT_BGR24:
    case V4L2_PIX_FMT_RGB24:
      return 3;
    default:
      return 0;  // compressed: no row pitch
  }
}

}  // namespace

ScriptedV4L2Device::~ScriptedV4L2Device() {
  // Closes the descriptors that the code under test left open.
  for (const auto& entry : open_) close(entry.first);
}

// Add each path once: a second call replaces the node but lists the path again. order_ keeps the
// order of adding for DeviceNodes.
void ScriptedV4L2Device::AddNode(const std::string& path, const ScriptedNode& node) {
  std::lock_guard<std::mutex> lock(mutex_);
  nodes_[path] = node;
  order_.push_back(path);
}

// Does the hardware's work: takes the buffer queued longest, copies the picture in and makes the
// descriptor readable. It returns false when the stream is off or the application has queued no
// buffer, and then nothing changes.
bool ScriptedV4L2Device::FillNextBuffer(const std::vector<uint8_t>& picture, uint32_t flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!streaming_ || queued_.empty()) return false;
  const uint32_t index = queued_.front();
  queued_.pop_front();
  std::vector<uint8_t>& memory = buffers_[index];
  // A picture larger than the buffer is cut. A smaller one leaves older bytes behind it, and
  // bytesused tells the reader where the new data ends.
  const size_t used = std::min(picture.size(), memory.size());
  std::memcpy(memory.data(), picture.data(), used);
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  buffer.index = index;
  buffer.bytesused = static_cast<uint32_t>(used);
  buffer.flags = flags | V4L2_BUF_FLAG_DONE;
  // The number runs on over a restart, since neither StreamOff nor RequestBuffers resets it.
  buffer.sequence = sequence_++;
  filled_.push_back(buffer);
  Signal();
  return true;
}

// Makes the next dequeue fail with this errno value, even if filled buffers are waiting. The
// signal wakes a reader blocked in poll, who would otherwise not get as far as dequeuing. Zero
// means no failure is pending.
void ScriptedV4L2Device::FailNextDequeue(int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  failDequeue_ = error;
  Signal();
}

bool ScriptedV4L2Device::WaitForQueued(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return queuedChanged_.wait_for(lock, limit, [&] { return queued_.size() >= count; });
}

v4l2_pix_format ScriptedV4L2Device::NegotiatedFormat() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return format_;
}

uint32_t ScriptedV4L2Device::RequestedBuffers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_;
}

// Refused requests are counted too, because Ioctl counts before it checks anything.
int ScriptedV4L2Device::Count(unsigned long request) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = counts_.find(request);
  return found == counts_.end() ? 0 : found->second;
}

int ScriptedV4L2Device::OpenDescriptors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(open_.size());
}

int ScriptedV4L2Device::Mapped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mapped_;
}

int ScriptedV4L2Device::Unmapped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unmapped_;
}

bool ScriptedV4L2Device::Streaming() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streaming_;
}

size_t ScriptedV4L2Device::Queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queued_.size();
}

std::vector<std::string> ScriptedV4L2Device::DeviceNodes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return order_;
}

int ScriptedV4L2Device::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!nodes_.count(path)) return Fail(ENOENT);
  // In semaphore mode each read takes one off the counter, so the descriptor stays readable until
  // there has been one read per signal. Non-blocking mode keeps Unsignal from hanging while it
  // holds the mutex.
  const int fd = eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd >= 0) open_[fd] = path;
  return fd;
}

int ScriptedV4L2Device::Close(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_.erase(fd)) return Fail(EBADF);
  // Later signals must not be written to a closed descriptor, whose number the system may already
  // have given to something else.
  if (fd == streamFd_) streamFd_ = -1;
  return close(fd);
}

// Follows the system call convention of -1 with errno set, so callers can return the result
// directly.
int ScriptedV4L2Device::Fail(int error) {
  errno = error;
  return -1;
}

// Expects the mutex to be held. The lookup in nodes_ finds its entry because Open admits only
// paths that were added.
const ScriptedNode* ScriptedV4L2Device::NodeOf(int fd) const {
  auto found = open_.find(fd);
  return found == open_.end() ? nullptr : &nodes_.at(found->second);
}

// Holds the mutex for the whole request; the handlers it calls rely on that and do not lock again.
int ScriptedV4L2Device::Ioctl(int fd, unsigned long request, void* argument) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_[request];
  const ScriptedNode* node = NodeOf(fd);
  if (!node) return Fail(EBADF);
  // A node without the capture capability answers only the capability query and refuses the rest,
  // as a device's metadata node would.
  if (request != VIDIOC_QUERYCAP && !(node->deviceCaps & V4L2_CAP_VIDEO_CAPTURE)) return Fail(ENOTTY);
  switch (request) {
    case VIDIOC_QUERYCAP:
      return QueryCap(*node, static_cast<v4l2_capability*>(argument));
    case VIDIOC_ENUM_FMT:
      return EnumFormat(*node, static_cast<v4l2_fmtdesc*>(argument));
    case VIDIOC_ENUM_FRAMESIZES:
      return EnumFrameSizes(*node, static_cast<v4l2_frmsizeenum*>(argument));
    case VIDIOC_S_FMT:
      return SetFormat(*node, static_cast<v4l2_format*>(argument));
    case VIDIOC_REQBUFS:
      // Remembers which descriptor Signal has to wake: the one that asked for buffers, not simply
      // the one opened last.
      streamFd_ = fd;
      return RequestBuffers(*node, static_cast<v4l2_requestbuffers*>(argument));
    case VIDIOC_QUERYBUF:
      return QueryBuffer(static_cast<v4l2_buffer*>(argument));
    case VIDIOC_QBUF:
      return QueueBuffer(static_cast<v4l2_buffer*>(argument));
    case VIDIOC_DQBUF:
      return DequeueBuffer(static_cast<v4l2_buffer*>(argument));
    case VIDIOC_STREAMON:
      if (buffers_.empty()) return Fail(EINVAL);
      streaming_ = true;
      return 0;
    case VIDIOC_STREAMOFF:
      return StreamOff();
    default:
      return Fail(ENOTTY);
  }
}

int ScriptedV4L2Device::QueryCap(const ScriptedNode& node, v4l2_capability* capability) {
  *capability = v4l2_capability{};
  std::strncpy(reinterpret_cast<char*>(capability->driver), "scripted", sizeof(capability->driver));
  std::strncpy(reinterpret_cast<char*>(capability->card), node.card.c_str(), sizeof(capability->card));
  capability->device_caps = node.deviceCaps;
  // The capabilities of the whole device include capture even when this node's device_caps do not.
  // Code that looks at the wrong field would take a non-capture node for a camera.
  capability->capabilities = node.deviceCaps | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING |
                             V4L2_CAP_DEVICE_CAPS;
  return 0;
}

int ScriptedV4L2Device::EnumFormat(const ScriptedNode& node, v4l2_fmtdesc* description) {
  // The error for an index past the end is how a caller that counts upwards learns that the list
  // is finished.
  if (description->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || description->index >= node.formats.size())
    return Fail(EINVAL);
  description->pixelformat = node.formats[description->index].fourcc;
  return 0;
}

int ScriptedV4L2Device::EnumFrameSizes(const ScriptedNode& node, v4l2_frmsizeenum* size) {
  for (const ScriptedFormat& format : node.formats) {
    if (format.fourcc != size->pixel_format) continue;
    if (size->index >= format.sizes.size()) return Fail(EINVAL);
    size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
    size->discrete.width = static_cast<uint32_t>(format.sizes[size->index].width);
    size->discrete.height = static_cast<uint32_t>(format.sizes[size->index].height);
    return 0;
  }
  return Fail(EINVAL);
}

// As drivers do: an unknown format becomes the first one, a size not
// offered becomes the format's first size.
int ScriptedV4L2Device::SetFormat(const ScriptedNode& node, v4l2_format* format) {
  // Buffers are sized from the format, so it can't change while any exist. The caller first has to
  // stop the stream and request zero buffers.
  if (streaming_ || !buffers_.empty()) return Fail(EBUSY);
  if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || node.formats.empty()) return Fail(EINVAL);
  v4l2_pix_format& pix = format->fmt.pix;
  const ScriptedFormat* chosen = &node.formats.front();
  for (const ScriptedFormat& offered : node.formats) {
    if (offered.fourcc == pix.pixelformat) chosen = &offered;
  }
  // Each scripted format needs at least one size, as the first is taken without a check.
  qvplatform::CameraSize size = chosen->sizes.front();
  for (const qvplatform::CameraSize& offered : chosen->sizes) {
    if (offered.width == static_cast<int>(pix.width) && offered.height == static_cast<int>(pix.height))
      size = offered;
  }
  pix.pixelformat = chosen->fourcc;
  pix.width = static_cast<uint32_t>(size.width);
  pix.height = static_cast<uint32_t>(size.height);
  pix.field = V4L2_FIELD_NONE;
  const int bytesPerPixel = BytesPerPixel(chosen->fourcc);
  // A 4 by 2 YUYV picture with a row padding of 4 gets 4 * 2 + 4 = 12 bytes per line and 24 per
  // image. Compressed formats report no pitch and get two bytes per pixel as room for the data.
  pix.bytesperline = bytesPerPixel ? static_cast<uint32_t>(size.width * bytesPerPixel + node.rowPadding) : 0;
  pix.sizeimage = bytesPerPixel ? pix.bytesperline * pix.height : pix.width * pix.height * 2;
  format_ = pix;
  return 0;
}

int ScriptedV4L2Device::RequestBuffers(const ScriptedNode& node, v4l2_requestbuffers* request) {
  if (request->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
  if (streaming_) return Fail(EBUSY);
  // Any request that gets this far drops the earlier buffers, and with them the memory that Mmap
  // handed out. A count of zero stops after that and so only frees.
  buffers_.clear();
  queued_.clear();
  filled_.clear();
  if (request->count == 0) return 0;
  // Like a driver, it may grant fewer buffers than asked: 4 requested with a maximum of 2 gives 2,
  // written back for the caller to read.
  request->count = std::min(request->count, node.maxBuffers);
  requested_ = request->count;
  buffers_.assign(request->count, std::vector<uint8_t>(format_.sizeimage));
  return 0;
}

int ScriptedV4L2Device::QueryBuffer(v4l2_buffer* buffer) {
  if (buffer->index >= buffers_.size()) return Fail(EINVAL);
  buffer->length = static_cast<uint32_t>(buffers_[buffer->index].size());
  // The offset is only a token for the buffer; Mmap divides it by the same step to get the index
  // back.
  buffer->m.offset = static_cast<uint32_t>(buffer->index * kOffsetStep);
  return 0;
}

int ScriptedV4L2Device::QueueBuffer(v4l2_buffer* buffer) {
  if (buffer->index >= buffers_.size() ||
      std::find(queued_.begin(), queued_.end(), buffer->index) != queued_.end())
    return Fail(EINVAL);
  queued_.push_back(buffer->index);
  queuedChanged_.notify_all();
  return 0;
}

int ScriptedV4L2Device::DequeueBuffer(v4l2_buffer* buffer) {
  // A scripted failure comes before any filled buffer and is reported once. Its signal is taken
  // back with it, so the descriptor does not stay readable because of it.
  if (failDequeue_) {
    const int error = failDequeue_;
    failDequeue_ = 0;
    Unsignal();
    return Fail(error);
  }
  if (!streaming_ || filled_.empty()) return Fail(EAGAIN);
  *buffer = filled_.front();
  filled_.pop_front();
  Unsignal();
  return 0;
}

int ScriptedV4L2Device::StreamOff() {
  // Every buffer comes back to the application, filled or not.
  streaming_ = false;
  queued_.clear();
  // One signal is taken back per dropped buffer; otherwise poll would report frames that no longer
  // exist after a restart.
  while (!filled_.empty()) {
    filled_.pop_front();
    Unsignal();
  }
  return 0;
}

void* ScriptedV4L2Device::Mmap(size_t length, int fd, int64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t index = offset / kOffsetStep;
  // The length has to be exactly what QueryBuffer reported, and the offset an exact multiple of
  // the step.
  if (!open_.count(fd) || offset % kOffsetStep != 0 || index >= static_cast<int64_t>(buffers_.size()) ||
      length != buffers_[index].size()) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  ++mapped_;
  // Nothing is really mapped: the address points into the buffer's own vector, which keeps
  // ownership. That is why Munmap only counts the call.
  return buffers_[index].data();
}

int ScriptedV4L2Device::Munmap(void* address, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++unmapped_;
  return 0;
}

// The real poll works because the descriptors are eventfds. It runs without the mutex, so a test
// can fill a buffer while another thread waits here.
int ScriptedV4L2Device::Poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

// Adds one to the event counter. Before buffers have been requested there is no descriptor to
// wake, and the call does nothing.
void ScriptedV4L2Device::Signal() {
  if (streamFd_ < 0) return;
  const uint64_t one = 1;
  (void)!write(streamFd_, &one, sizeof(one));
}

void ScriptedV4L2Device::Unsignal() {
  if (streamFd_ < 0) return;
  uint64_t value;
  (void)!read(streamFd_, &value, sizeof(value));
}

}  // namespace qvtest
