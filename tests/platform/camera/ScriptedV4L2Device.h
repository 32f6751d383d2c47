// A V4L2 driver in memory behind the camera's device layer: it answers the
// capability, format, buffer and streaming requests as a driver does and
// lets the test fill buffers, fail requests and count what was done. Each
// node's descriptor is a real eventfd that counts filled buffers, so the
// camera's poll wakes exactly when a driver's would.
#pragma once

#include <linux/videodev2.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/camera/CameraTypes.h"
#include "platform/camera/V4L2DeviceIo.h"

namespace qvtest {

struct ScriptedFormat {
  uint32_t fourcc;
  std::vector<qvplatform::CameraSize> sizes;
};

struct ScriptedNode {
  std::string card = "Scripted Camera";
  uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::vector<ScriptedFormat> formats;
  int rowPadding = 0;       // bytes the driver adds to every packed row
  uint32_t maxBuffers = 8;  // REQBUFS grants at most this many
};

class ScriptedV4L2Device : public qvplatform::V4L2DeviceIo {
 public:
  ~ScriptedV4L2Device() override;

  void AddNode(const std::string& path, const ScriptedNode& node);

  // Copies the picture into the oldest queued buffer and hands it to the
  // camera; false when streaming is off or no buffer is queued.
  bool FillNextBuffer(const std::vector<uint8_t>& picture, uint32_t flags = 0);
  // The next VIDIOC_DQBUF fails with the error; the camera is woken for it.
  void FailNextDequeue(int error);
  // Waits until `count` buffers are queued with the driver.
  bool WaitForQueued(size_t count, std::chrono::milliseconds limit);

  // What the camera did.
  v4l2_pix_format NegotiatedFormat() const;
  uint32_t RequestedBuffers() const;  // the count of the last non-zero REQBUFS
  int Count(unsigned long request) const;
  int OpenDescriptors() const;
  int Mapped() const;
  int Unmapped() const;
  bool Streaming() const;
  size_t Queued() const;

  std::vector<std::string> DeviceNodes() override;
  int Open(const std::string& path) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* argument) override;
  void* Mmap(size_t length, int fd, int64_t offset) override;
  int Munmap(void* address, size_t length) override;
  int Poll(pollfd* fds, nfds_t count, int timeoutMs) override;

 private:
  static constexpr int64_t kOffsetStep = 0x100000;

  int Fail(int error);
  const ScriptedNode* NodeOf(int fd) const;
  int QueryCap(const ScriptedNode& node, v4l2_capability* capability);
  int EnumFormat(const ScriptedNode& node, v4l2_fmtdesc* description);
  int EnumFrameSizes(const ScriptedNode& node, v4l2_frmsizeenum* size);
  int SetFormat(const ScriptedNode& node, v4l2_format* format);
  int RequestBuffers(const ScriptedNode& node, v4l2_requestbuffers* request);
  int QueryBuffer(v4l2_buffer* buffer);
  int QueueBuffer(v4l2_buffer* buffer);
  int DequeueBuffer(v4l2_buffer* buffer);
  int StreamOff();
  void Signal();
  void Unsignal();

  // Guards everything below: the camera's capture thread and the test both
  // reach the driver.
  mutable std::mutex mutex_;
  std::condition_variable queuedChanged_;
  std::map<std::string, ScriptedNode> nodes_;
  std::vector<std::string> order_;
  std::map<int, std::string> open_;  // descriptor -> node
  int streamFd_ = -1;                // the descriptor of the node that streams
  v4l2_pix_format format_{};
  std::vector<std::vector<uint8_t>> buffers_;
  std::deque<uint32_t> queued_;
  std::deque<v4l2_buffer> filled_;
  std::map<unsigned long, int> counts_;
  uint32_t requested_ = 0;
  uint32_t sequence_ = 0;
  int failDequeue_ = 0;
  int mapped_ = 0;
  int unmapped_ = 0;
  bool streaming_ = false;
};

}  // namespace qvtest
