#ifndef TESTS_SUPPORT_COMMANDOUTPUT_H_
#define TESTS_SUPPORT_COMMANDOUTPUT_H_

// Runs a shell command (ffprobe, ffmpeg, xmllint, ...) and collects what it
// prints on its standard output.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qvtest {

// `exit_status` receives the command's exit status, or -1 when it could not
// be started.
inline std::string CommandOutput(const std::string& command, int* exit_status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (exit_status) *exit_status = -1;
    return output;
  }
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, got);
  const int status = pclose(pipe);
  if (exit_status) *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace qvtest

#endif  // TESTS_SUPPORT_COMMANDOUTPUT_H_
