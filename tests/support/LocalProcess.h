// A process started from a test (a server, a tool), stopped by its process
// id (SIGTERM, a bounded wait, then SIGKILL) when the object goes away.
//
//   qvtest::LocalProcess tool({"pacat", "--playback", path}, {"PULSE_SERVER=unix:/tmp/x/native"},
//                             folder + "/pacat.log");
//   tool.WaitForExit(5000);
//
// The process is watched through a pidfd, so every wait for its end is a
// bounded sleep that wakes when it ends, never a polling loop. A test that
// crashes does not leave the process behind: it gets SIGTERM when the thread
// that started it ends, so start processes from the test's main thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qvtest {

class LocalProcess {
 public:
  // argv[0] is looked up in PATH. env entries ("NAME=value") are added to the
  // test's environment. stdout and stderr go to outputPath when given.
  // keepFd, when not -1, stays open in the child under its own number (for a
  // server that reports its readiness on a descriptor it is given).
  LocalProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               const std::string& outputPath = "", int keepFd = -1) {
    Start(argv, env, outputPath, keepFd);
  }
  LocalProcess(const LocalProcess&) = delete;
  LocalProcess& operator=(const LocalProcess&) = delete;
  ~LocalProcess() { Stop(); }

  pid_t pid() const { return pid_; }

  bool Running() { return !exited_ && !TryReap(); }

  // Readable once the process has ended (for a poll alongside other
  // descriptors); -1 once it has been reaped.
  int ExitFd() const { return pidfd_; }

  // Waits up to timeoutMs for the process to end on its own; its waitpid
  // status, or -1 when it still runs.
  int WaitForExit(int timeoutMs) {
    if (exited_ || Reap(timeoutMs)) return status_;
    return -1;
  }

  int Stop(int graceMs = 3000) {
    if (exited_) return status_;
    kill(pid_, SIGTERM);
    if (!Reap(graceMs)) {
      kill(pid_, SIGKILL);
      Reap(-1);
    }
    return status_;
  }

 private:
  void Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outputPath, int keepFd) {
    // Everything the child needs is made before fork: after it, a threaded
    // test process may only make async-signal-safe calls.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment(env);
    for (char** entry = environ; *entry; ++entry) {
      if (!Overridden(env, *entry)) environment.push_back(*entry);
    }
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output =
        outputPath.empty() ? -1 : open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!outputPath.empty() && output < 0) {
      if (input >= 0) close(input);
      throw std::runtime_error("cannot open " + outputPath);
    }
    pid_ = fork();
    if (pid_ < 0) {
      if (input >= 0) close(input);
      if (output >= 0) close(output);
      throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(input, STDIN_FILENO);
      if (output >= 0) {
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
      }
      if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
      execvpe(args[0], args.data(), envp.data());
      _exit(127);
    }
    if (input >= 0) close(input);
    if (output >= 0) close(output);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      throw std::runtime_error("pidfd_open failed");
    }
  }

  static bool Overridden(const std::vector<std::string>& env, const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    for (const auto& own : env) {
      if (own.compare(0, name.size() + 1, name + "=") == 0) return true;
    }
    return false;
  }

  // Woken by the pidfd when the process ends; timeoutMs -1 waits without limit.
  bool Reap(int timeoutMs) {
    pollfd fd{pidfd_, POLLIN, 0};
    int ready;
    do {
      ready = poll(&fd, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && TryReap();
  }

  bool TryReap() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exited_ = true;
    status_ = status;
    close(pidfd_);
    pidfd_ = -1;
    return true;
  }

  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

}  // namespace qvtest
