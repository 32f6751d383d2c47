// One child process of the benchmark (an anchor's encoder, the screen
// painter): started with its arguments, optionally fed on its standard input
// through a pipe, and waited for with its resource use.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qvbench {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `argv` (the program first, found on PATH); its messages go to
  // `logPath`. With `feedInput` its standard input is a pipe that Write
  // fills.
  bool Start(const std::vector<std::string>& argv, bool feedInput, const std::string& logPath);
  // Writes all of `data`; false when the child stopped reading.
  bool Write(const void* data, size_t length);
  void CloseInput();
  // Waits for the end; false unless the child exited with status 0.
  bool Wait();
  // Asks the child to end (SIGTERM), then waits for it.
  void Terminate();

  pid_t Pid() const { return m_Pid; }
  const struct rusage& Usage() const { return m_Usage; }

  // The command line, for the report.
  static std::string CommandLine(const std::vector<std::string>& argv);

 private:
  pid_t m_Pid = -1;
  int m_Input = -1;
  struct rusage m_Usage {};
};

}  // namespace qvbench
