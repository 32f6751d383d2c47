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
// when it writes it; the start waits for that at most 60 seconds (generous:
// the suite runs many servers side by side on a loaded machine) and throws
// std::runtime_error with the end of the server's log when it fails.
//
// The server listens on the abstract socket only (-nolisten unix). Abstract
// sockets belong to the network namespace, and that is where the server
// checks that a display number is free, while the socket files under
// /tmp/.X11-unix are shared by every namespace: with them, a server in a
// test namespace and one outside both took ":0", and the first to stop
// removed the other's socket file. Clients (Xlib, xcb, the X tools) try the
// abstract socket first. For the same reason each server compiles its keymap
// into its own folder (a private mount, as root), not the shared
// /var/lib/xkb/server-<display>.xkm. Xorg shares the virtual terminal it finds
// (-sharevts, -novtswitch) instead of switching to one of its own, so
// parallel servers do not take turns on the console.
//
// The server is stopped by its process id when the object goes (SIGTERM,
// then SIGKILL after 10 seconds), and its folder is removed; a test that
// crashes takes its server with it. Every case is its own process under
// CTest, so each case gets a fresh server.
//
// Needs: xserver-xorg-core, xserver-xorg-video-dummy, xvfb, x11-xserver-utils
// (xrandr); Xorg with a configuration file of our own must run as root.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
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

#include "tests/support/LocalProcess.h"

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
    server->Start({"Xorg", "-config", config, "-logfile", server->folder_ + "/Xorg.log", "-noreset",
                   "-nolisten", "tcp", "-nolisten", "unix", "-sharevts", "-novtswitch"});
    return server;
  }

  // `screens` screens of the same size (":N.0", ":N.1", ...).
  static std::unique_ptr<XServer> StartXvfb(Size size = {1920, 1080}, int screens = 1) {
    std::unique_ptr<XServer> server(new XServer("xvfb"));
    std::vector<std::string> args = {"Xvfb", "-noreset", "-nolisten", "tcp", "-nolisten", "unix"};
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
  pid_t Pid() const { return process_ ? process_->pid() : -1; }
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
    const std::string name = args[0];
    args = WithOwnKeymapFolder(args);
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    args.push_back("-displayfd");
    args.push_back(std::to_string(ready[1]));
    try {
      process_ = std::make_unique<LocalProcess>(args, std::vector<std::string>{}, folder_ + "/server.out",
                                                ready[1]);
    } catch (...) {
      close(ready[0]);
      close(ready[1]);
      throw;
    }
    close(ready[1]);  // the server's copy is the only writer now: its end ends the read
    const std::string number = ReadDisplayNumber(ready[0]);
    close(ready[0]);
    if (number.empty()) {
      const bool ended = !process_->Running();
      Stop();
      throw std::runtime_error(name + " did not start (" +
                               (ended ? std::string("it ended") : "no display number within " +
                                                                      std::to_string(kStartSeconds) + " s") +
                               "):\n" + LogTail());
    }
    display_ = ":" + number;
  }

  // The server compiles its keymap to <keymap folder>/server-<display>.xkm
  // and reads it back. Display numbers are free per network namespace, so
  // servers in two namespaces both run as ":0" and would overwrite and remove
  // each other's keymap ("Failed to activate virtual core keyboard"). As
  // root the server gets a private mount of its own folder there. Each step
  // execs the next, so the process id stays the server's.
  std::vector<std::string> WithOwnKeymapFolder(const std::vector<std::string>& args) const {
    if (geteuid() != 0 || !std::filesystem::is_directory(kKeymapFolder)) return args;
    const std::string own = folder_ + "/xkb";
    std::filesystem::create_directory(own);
    std::vector<std::string> wrapped = {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                        "mount --bind \"$0\" " + std::string(kKeymapFolder) +
                                            " && exec \"$@\"",
                                        own};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return wrapped;
  }

  // The number the server writes once it accepts connections; empty when it
  // ends or is silent for kStartSeconds.
  static std::string ReadDisplayNumber(int fd) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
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
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return {};
      number.append(buffer, size_t(got));
    }
    return number.substr(0, number.find('\n'));
  }

  void Stop() {
    if (process_) process_->Stop(kStopGraceMs);
  }

  static constexpr int kStartSeconds = 60;
  static constexpr int kStopGraceMs = 10000;
  static constexpr const char kKeymapFolder[] = "/var/lib/xkb";

  std::string folder_;
  std::string display_;
  std::unique_ptr<LocalProcess> process_;
};

}  // namespace qvtest
