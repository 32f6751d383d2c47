/*
 * Runs one child through fork and exec, with its output in a log file and its input from a pipe or
 * /dev/null. Start sets the process id and the pipe's write end; Write and CloseInput use the
 * pipe, and Wait reaps the child, stores its resource use and clears the id. Terminate, which the
 * destructor also calls, combines these steps and does nothing more once the child has been
 * reaped.
 */
#include "bench/pipeline/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "bench/pipeline/RunSupport.h"

namespace qvbench {

namespace {

// A child reads its input faster through a larger pipe; 1 MiB is the usual
// limit for an unprivileged pipe.
constexpr int kPipeBytes = 1 << 20;

}  // namespace

ChildProcess::~ChildProcess() { Terminate(); }

bool ChildProcess::Start(const std::vector<std::string>& args, bool feedInput, const std::string& logPath) {
  if (args.empty()) return false;
  int input[2] = {-1, -1};
  // Close-on-exec keeps the child from holding its own copy of the write end, which would hide the
  // end of input from it. The copy dup2 makes on standard input does not carry the flag.
  if (feedInput && pipe2(input, O_CLOEXEC) != 0) return false;
  if (feedInput) fcntl(input[1], F_SETPIPE_SZ, kPipeBytes);
  // execvp wants writable char pointers, so they point into this copy, which must not change
  // afterwards.
  std::vector<std::string> argv = args;
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // Everything the child needs is made before the fork: after it, the child
  // only opens, duplicates and executes.
  m_Pid = fork();
  if (m_Pid == 0) {
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    if (feedInput) {
      dup2(input[0], STDIN_FILENO);
    } else {
      const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
      dup2(null, STDIN_FILENO);
    }
    execvp(pointers[0], pointers.data());
    // _exit skips the parent's exit handlers and buffered output, which the fork copied. A failed
    // exec thus shows up as status 127 in Wait, not as a failure of Start.
    _exit(127);
  }
  if (feedInput) {
    // With the parent's read end closed, a write can fail once the child stops reading instead of
    // blocking on a full pipe.
    close(input[0]);
    m_Input = input[1];
  }
  return m_Pid > 0;
}

bool ChildProcess::Write(const void* data, size_t length) {
  return WriteAll(m_Input, static_cast<const uint8_t*>(data), length);
}

void ChildProcess::CloseInput() {
  if (m_Input >= 0) close(m_Input);
  m_Input = -1;
}

bool ChildProcess::Wait() {
  if (m_Pid <= 0) return false;
  int status = 0;
  pid_t done = -1;
  do {
    done = wait4(m_Pid, &status, 0, &m_Usage);
  } while (done < 0 && errno == EINTR);
  // The system may reuse a reaped id, so it is forgotten before Terminate could signal it.
  m_Pid = -1;
  return done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ChildProcess::Terminate() {
  CloseInput();
  // The guard matters: kill with -1 would signal every process this user may signal.
  if (m_Pid <= 0) return;
  kill(m_Pid, SIGTERM);
  Wait();
}

std::string ChildProcess::CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + arg;
  return line;
}

}  // namespace qvbench
