/*
 * Takes a non-blocking exclusive flock on a file in the given folder and ties it to an object
 * whose destructor closes the descriptor, which releases the lock.
 */
#include "app/core/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

std::unique_ptr<InstanceLock> InstanceLock::Take(const std::string& folder, bool* held_elsewhere,
                                                 std::string* error) {
  *held_elsewhere = false;
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  const std::string path = folder + "/" + kFileName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
  // Saved before close, which may overwrite errno; EWOULDBLOCK then means the lock is held
  // elsewhere, any other value is an error.
  const int failure = errno;
  ::close(fd);
  if (failure == EWOULDBLOCK) {
    *held_elsewhere = true;
  } else {
    *error = "cannot lock " + path + ": " + std::strerror(failure);
  }
  return nullptr;
}

InstanceLock::~InstanceLock() { ::close(fd_); }
