// A private X server for one test, started and stopped by the test itself.
//
//   auto server = qvtest::XServer::StartXorgDummy();   // Xorg, dummy video driver
//   auto plain  = qvtest::XServer::StartXvfb({1280, 720});
//   server->Display()            // ":N", for XOpenDisplay or DISPLAY
//   server->Run("xrandr -q")     // a command with DISPLAY set; its output
//
// Xorg runs with a configuration written to a temporary folder: the dummy
// driver with a modeline for every size passed (DefaultModes: the receivers'
// sizes and a few desktop ones), 24-bit depth, room for several displays
// side by side. The driver offers 16 outputs, DUMMY0 to DUMMY15; only DUMMY0
// is on at start. Another one is switched on with
//   xrandr --addmode DUMMY1 1280x720 && xrandr --output DUMMY1 --mode 1280x720 --right-of DUMMY0
// (EnableOutput does just that). Xvfb has one fixed mode per screen.
//
// The server picks a free display number itself (-displayfd) and is ready
// when it writes it; the start waits for that at most 30 seconds and throws
// std::runtime_error with the end of the server's log when it fails. The
// server is stopped by its process id when the object goes (SIGTERM, then
// SIGKILL after 10 seconds), and its folder is removed. Every case is its own
// process under CTest, so each case gets a fresh server.
//
// Needs: xserver-xorg-core, xserver-xorg-video-dummy, xvfb, x11-xserver-utils
// (xrandr); Xorg with a configuration file of our own must run as root.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvtest {

class XServer {
 public:
  struct Size {
    int width;
    int height;
  };

  // Sizes every dummy Xorg offers (each at 60 Hz): the receivers' output
  // sizes first, then common desktop ones.
  static std::vector<Size> DefaultModes() {
    return {{1920, 1080}, {1280, 720}, {720, 576}, {720, 480},  {800, 600},
            {1024, 768},  {1280, 800}, {1280, 1024}, {1344, 756}, {1366, 768},
            {1440, 900},  {1600, 900}, {1680, 1050}, {2560, 1440}};
  }

  // The first size is the one DUMMY0 starts in.
  static std::unique_ptr<XServer> StartXorgDummy(const std::vector<Size>& modes = DefaultModes()) {
    std::unique_ptr<XServer> server(new XServer("xorg"));
    const std::string config = server->folder_ + "/xorg.conf";
    std::ofstream(config) << XorgConfig(modes);
    server->Start({"Xorg", "-config", config, "-logfile", server->folder_ + "/Xorg.log",
                   "-noreset", "-nolisten", "tcp"});
    return server;
  }

  // `screens` screens of the same size (":N.0", ":N.1", ...).
  static std::unique_ptr<XServer> StartXvfb(Size size = {1920, 1080}, int screens = 1) {
    std::unique_ptr<XServer> server(new XServer("xvfb"));
    std::vector<std::string> args = {"Xvfb", "-noreset", "-nolisten", "tcp"};
    for (int i = 0; i < screens; ++i) {
      args.insert(args.end(), {"-screen", std::to_string(i),
                               std::to_string(size.width) + "x" + std::to_string(size.height) + "x24"});
    }
    server->Start(args);
    return server;
  }

  ~XServer() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& Display() const { return display_; }
  pid_t Pid() const { return pid_; }
  const std::string& Folder() const { return folder_; }

  // Runs `command` through /bin/sh with DISPLAY set to this server; its
  // standard output. `status` gets the exit status.
  std::string Run(const std::string& command, int* status = nullptr) const {
    const std::string line = "export DISPLAY=" + display_ + "; " + command;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    const int result = pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
  }

  // Switches on a dummy output (e.g. "DUMMY1") in `mode` to the right of
  // `rightOf`. False when xrandr refuses.
  bool EnableOutput(const std::string& output, const std::string& mode,
                    const std::string& rightOf = "DUMMY0") const {
    int status = 0;
    Run("xrandr --addmode " + output + " " + mode + " 2>&1", &status);
    if (status != 0) return false;
    Run("xrandr --output " + output + " --mode " + mode + " --right-of " + rightOf + " 2>&1", &status);
    return status == 0;
  }

  // The last lines of the server's log, for failure messages.
  std::string LogTail(size_t maxChars = 3000) const {
    std::string text;
    for (const char* name : {"/server.out", "/Xorg.log"}) {
      std::ifstream in(folder_ + name);
      std::stringstream content;
      content << in.rdbuf();
      text += content.str();
    }
    return text.size() > maxChars ? text.substr(text.size() - maxChars) : text;
  }

  static std::string Modeline(Size size) {
    // Ordinary blanking (Xorg refuses the reduced kind unless the monitor
    // claims it); the clock makes the mode exactly 60 Hz.
    const int hTotal = size.width + 192, vTotal = size.height + 30;
    char line[256];
    std::snprintf(line, sizeof line,
                  "  Modeline \"%dx%d\" %.3f %d %d %d %d %d %d %d %d -HSync +VSync\n", size.width,
                  size.height, hTotal * double(vTotal) * 60 / 1e6, size.width, size.width + 64,
                  size.width + 112, hTotal, size.height, size.height + 3, size.height + 8, vTotal);
    return line;
  }

 private:
  explicit XServer(const std::string& kind) {
    std::string pattern = "/tmp/qv-" + kind + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
  }

  static std::string XorgConfig(const std::vector<Size>& modes) {
    std::string monitor, names;
    for (const Size& size : modes) {
      monitor += Modeline(size);
      names += " \"" + std::to_string(size.width) + "x" + std::to_string(size.height) + "\"";
    }
    return "Section \"ServerFlags\"\n"
           "  Option \"AutoAddDevices\" \"false\"\n"
           "  Option \"AutoAddGPU\" \"false\"\n"
           "  Option \"DontVTSwitch\" \"true\"\n"
           "EndSection\n"
           "Section \"Device\"\n"
           "  Identifier \"dummy\"\n"
           "  Driver \"dummy\"\n"
           "  VideoRam 256000\n"
           "EndSection\n"
           "Section \"Monitor\"\n"
           "  Identifier \"monitor\"\n"
           "  HorizSync 5.0-1000.0\n"
           "  VertRefresh 5.0-200.0\n" +
           monitor +
           "EndSection\n"
           "Section \"Screen\"\n"
           "  Identifier \"screen\"\n"
           "  Device \"dummy\"\n"
           "  Monitor \"monitor\"\n"
           "  DefaultDepth 24\n"
           "  SubSection \"Display\"\n"
           "    Depth 24\n"
           "    Modes" + names + "\n"
           "    Virtual 7680 4320\n"
           "  EndSubSection\n"
           "EndSection\n";
  }

  void Start(std::vector<std::string> args) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    args.insert(args.begin() + 1, {"-displayfd", std::to_string(ready[1])});
    const std::string out = folder_ + "/server.out";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) ExecServer(args, ready[1], out);
    close(ready[1]);
    const std::string number = ReadDisplayNumber(ready[0]);
    close(ready[0]);
    if (number.empty() || !AcceptsConnections(number)) {
      const std::string tail = LogTail();
      Stop();
      throw std::runtime_error(args[0] + " did not start:\n" + tail);
    }
    display_ = ":" + number;
  }

  [[noreturn]] static void ExecServer(const std::vector<std::string>& args, int readyFd,
                                      const std::string& out) {
    setpgid(0, 0);  // away from the terminal's signals; stopped by its pid only
    fcntl(readyFd, F_SETFD, 0);  // the server writes its display number here
    const int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  // The number the server writes once it accepts connections; empty when it
  // ends or is silent for 30 seconds.
  std::string ReadDisplayNumber(int fd) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd wait{fd, POLLIN, 0};
      const int polled = poll(&wait, 1, int(left.count()));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return {};
      char buffer[16];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) return {};
      number.append(buffer, size_t(got));
    }
    return number.substr(0, number.find('\n'));
  }

  static bool AcceptsConnections(const std::string& number) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
  }

  void Stop() {
    if (pid_ <= 0) return;
    // A pidfd becomes readable when the process ends: a bounded wait, no polling.
    const int exited = int(syscall(SYS_pidfd_open, pid_, 0));
    kill(pid_, SIGTERM);
    pollfd wait{exited, POLLIN, 0};
    if (exited < 0 || poll(&wait, 1, 10000) <= 0) kill(pid_, SIGKILL);
    if (exited >= 0) close(exited);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string folder_;
  std::string display_;
  pid_t pid_ = -1;
};

}  // namespace qvtest
