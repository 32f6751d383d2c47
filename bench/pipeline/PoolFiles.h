// The pool's pictures as files for the anchors to read themselves: a reader
// of its own input takes each picture in one read, where a pipe hands it
// over in pieces of the pipe's size (GStreamer's fdsrc then made 4 to 15
// pictures a second at 1080p). The files go to memory (/dev/shm) when it is
// there, else to the log folder, are written before the run and removed
// after it.
#pragma once

#include <string>
#include <vector>

#include "bench/pipeline/FramePool.h"

namespace qvbench {

// How an anchor is given the pictures from memory.
struct MemoryInput {
  bool fromPipe = true;        // its standard input, which the benchmark fills
  std::string sequencePath;    // every picture in turn, one file to loop over
  std::string picturePattern;  // one file per picture, "%02d" for its number
  int pictures = 0;
  int frames = 0;              // pictures the anchor is to encode
};

class PoolFiles {
 public:
  // `fallbackDir`: where the files go when there is no /dev/shm.
  PoolFiles(const FramePool& pool, const std::string& fallbackDir);
  ~PoolFiles();
  PoolFiles(const PoolFiles&) = delete;
  PoolFiles& operator=(const PoolFiles&) = delete;

  bool Written() const { return m_bWritten; }
  MemoryInput Input(int frames) const;

 private:
  bool WriteFile(const std::string& path, const uint8_t* data, size_t length);

  int m_Pictures;
  std::string m_SequencePath;
  std::string m_PicturePattern;
  std::vector<std::string> m_Paths;
  bool m_bWritten = true;
};

}  // namespace qvbench
