#ifndef PLATFORM_CAMERA_V4L2DEVICEIO_H_
#define PLATFORM_CAMERA_V4L2DEVICEIO_H_

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvplatform {

// The calls the V4L2 camera makes on a device node. SystemV4L2DeviceIo makes
// them on the real nodes; tests put a scripted driver behind them. Each
// returns what the system call does (-1 or MAP_FAILED with errno set).
class V4L2DeviceIo {
 public:
  virtual ~V4L2DeviceIo() = default;

  // The device nodes that may be cameras, in the system's order.
  virtual std::vector<std::string> DeviceNodes() = 0;
  // Opened read-write and non-blocking.
  virtual int Open(const std::string& path) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  // A shared read-write mapping of a driver buffer.
  virtual void* Mmap(size_t length, int fd, int64_t offset) = 0;
  virtual int Munmap(void* address, size_t length) = 0;
  virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
};

}  // namespace qvplatform

#endif  // PLATFORM_CAMERA_V4L2DEVICEIO_H_
