// One ffmpeg child process: started with its arguments, optionally fed on
// its standard input through a pipe, and waited for with its resource use.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qvbench {

class FfmpegRun {
 public:
  FfmpegRun() = default;
  ~FfmpegRun();
  FfmpegRun(const FfmpegRun&) = delete;
  FfmpegRun& operator=(const FfmpegRun&) = delete;

  // Starts "ffmpeg <args>"; its messages go to `logPath`. With `feedInput`
  // its standard input is a pipe that Write fills.
  bool Start(const std::vector<std::string>& args, bool feedInput, const std::string& logPath);
  // Writes all of `data`; false when ffmpeg stopped reading.
  bool Write(const void* data, size_t length);
  void CloseInput();
  // Waits for the end; false unless ffmpeg exited with status 0.
  bool Wait();

  pid_t Pid() const { return m_Pid; }
  const struct rusage& Usage() const { return m_Usage; }

  // The command line, for the report.
  static std::string CommandLine(const std::vector<std::string>& args);

 private:
  pid_t m_Pid = -1;
  int m_Input = -1;
  struct rusage m_Usage {};
};

}  // namespace qvbench
