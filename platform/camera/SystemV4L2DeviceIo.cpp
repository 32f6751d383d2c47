/*
 * Finds the video nodes of a folder and passes each device call on to libv4l2, adding no state
 * beyond the folder's name. A descriptor from Open has to be used through the other methods here,
 * so that libv4l2 can convert formats for it. Errors come back as the calls report them, with
 * errno set.
 */
#include "platform/camera/SystemV4L2DeviceIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace qvplatform {
namespace {

constexpr char kNodePrefix[] = "video";

// N of "video<N>", or -1 for any other name.
long NodeNumber(const char* name) {
  const size_t prefix = sizeof(kNodePrefix) - 1;
  // Without the check for an empty rest, plain "video" would parse as number 0.
  if (std::strncmp(name, kNodePrefix, prefix) != 0 || name[prefix] == '\0') return -1;
  char* end = nullptr;
  const long number = std::strtol(name + prefix, &end, 10);
  return (*end == '\0' && number >= 0) ? number : -1;
}

}  // namespace

SystemV4L2DeviceIo::SystemV4L2DeviceIo(std::string deviceFolder) : deviceFolder_(std::move(deviceFolder)) {}

std::vector<std::string> SystemV4L2DeviceIo::DeviceNodes() {
  std::vector<std::pair<long, std::string>> numbered;
  if (DIR* folder = opendir(deviceFolder_.c_str())) {
    while (const dirent* entry = readdir(folder)) {
      const long number = NodeNumber(entry->d_name);
      if (number >= 0) numbered.emplace_back(number, deviceFolder_ + "/" + entry->d_name);
    }
    closedir(folder);
  }
  // Sorted by number, video2 comes before video10; sorting the paths as text would swap them.
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> nodes;
  for (auto& node : numbered) nodes.push_back(std::move(node.second));
  return nodes;
}

int SystemV4L2DeviceIo::Open(const std::string& path) {
  // O_NONBLOCK makes taking a buffer fail with EAGAIN when none is filled, instead of blocking the
  // caller.
  return v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

int SystemV4L2DeviceIo::Close(int fd) { return v4l2_close(fd); }

int SystemV4L2DeviceIo::Ioctl(int fd, unsigned long request, void* argument) {
  return v4l2_ioctl(fd, request, argument);
}

void* SystemV4L2DeviceIo::Mmap(size_t length, int fd, int64_t offset) {
  // Failure is MAP_FAILED, not null.
  return v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
}

int SystemV4L2DeviceIo::Munmap(void* address, size_t length) { return v4l2_munmap(address, length); }

int SystemV4L2DeviceIo::Poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

}  // namespace qvplatform
