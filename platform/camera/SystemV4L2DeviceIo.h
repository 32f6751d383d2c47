#ifndef PLATFORM_CAMERA_SYSTEMV4L2DEVICEIO_H_
#define PLATFORM_CAMERA_SYSTEMV4L2DEVICEIO_H_

#include <string>
#include <vector>

#include "platform/camera/V4L2DeviceIo.h"

namespace qvplatform {

// The real device nodes, through libv4l2, which also offers common formats
// for cameras whose own formats are unusual.
class SystemV4L2DeviceIo : public V4L2DeviceIo {
 public:
  // Nodes are looked for in deviceFolder.
  explicit SystemV4L2DeviceIo(std::string deviceFolder = "/dev");

  // Every "video<N>" of the folder, by N.
  std::vector<std::string> DeviceNodes() override;
  int Open(const std::string& path) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* argument) override;
  void* Mmap(size_t length, int fd, int64_t offset) override;
  int Munmap(void* address, size_t length) override;
  int Poll(pollfd* fds, nfds_t count, int timeoutMs) override;

 private:
  const std::string deviceFolder_;
};

}  // namespace qvplatform

#endif  // PLATFORM_CAMERA_SYSTEMV4L2DEVICEIO_H_
