/*
 * Writes a pool's pictures to disk twice over, once as a single run of all pictures and once as a
 * file per picture, and deletes them when the object dies. The constructor does all the writing,
 * so `Written` is settled before anyone calls `Input`, which only packs up paths and counts.
 * Readers must be done with the files before the object is destroyed.
 */
#include "bench/pipeline/PoolFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "bench/pipeline/RunSupport.h"

namespace qvbench {

namespace {

std::string FilesDir(const std::string& fallbackDir) {
  return access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : fallbackDir;
}

std::string PictureName(const std::string& prefix, int index) {
  char number[16];
  std::snprintf(number, sizeof(number), "%02d", index);
  return prefix + "-" + number + ".bgra";
}

}  // namespace

PoolFiles::PoolFiles(const FramePool& pool, const std::string& fallbackDir) : m_Pictures(pool.Count()) {
  // The process id and picture size keep names of concurrent runs and differently sized pools
  // apart.
  const std::string prefix = FilesDir(fallbackDir) + "/qv-bench-" + std::to_string(getpid()) + "-" +
                             std::to_string(pool.Width()) + "x" + std::to_string(pool.Height());
  m_SequencePath = prefix + ".bgra";
  // Must stay in step with `PictureName`: picture 3 is written as "-03.bgra", which this pattern
  // yields for 3.
  m_PicturePattern = prefix + "-%02d.bgra";
  // One write covers all pictures, which relies on the pool's frames lying back to back from frame
  // 0.
  m_bWritten = WriteFile(m_SequencePath, pool.Frame(0), pool.FrameBytes() * static_cast<size_t>(pool.Count()));
  // `WriteFile` stands left of `&&` so that a failure doesn't stop the later pictures from being
  // written.
  for (int i = 0; i < pool.Count(); ++i) m_bWritten = WriteFile(PictureName(prefix, i), pool.Frame(i), pool.FrameBytes()) && m_bWritten;
}

PoolFiles::~PoolFiles() {
  for (const std::string& path : m_Paths) unlink(path.c_str());
}

bool PoolFiles::WriteFile(const std::string& path, const uint8_t* data, size_t length) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Noted as soon as the file exists, so a half-written one is removed too.
  m_Paths.push_back(path);
  const bool written = WriteAll(fd, data, length);
  close(fd);
  return written;
}

MemoryInput PoolFiles::Input(int frames) const {
  MemoryInput input;
  input.fromPipe = false;
  input.sequencePath = m_SequencePath;
  input.picturePattern = m_PicturePattern;
  input.pictures = m_Pictures;
  input.frames = frames;
  return input;
}

}  // namespace qvbench
