// A private PulseAudio server for tests of the sound layer and the sound
// readers, started by the test and stopped by its process id.
//
// The server (`pulseaudio -n`, no default script, so nothing but what is
// listed here) runs as the current user, root included, with its own runtime
// and home folder under /tmp, and has:
//   - the loopback device: null sink kLoopbackSink whose description is the
//     configured loopback name ("Soundflower (2ch)" unless changed), at the
//     configured rate; its monitor kLoopbackMonitor is its input side;
//   - the user's default output: null sink kUserOutputSink, "User Output";
//   - the user's default input: a 1 kHz sine source kUserInputSource,
//     "User Microphone" (mono, 44100 Hz).
// Clients reach it through Address() ("unix:<folder>/native"). The fixture
// also points PULSE_SERVER and PULSE_COOKIE at it for the test's duration, so
// code that uses libpulse's default server and the pulseaudio-utils tools
// find it too.
//
// Use:
//   class MyTest : public qvtest::PulseAudioFixture {};
//   TEST_F(MyTest, X) {
//     auto set = qvplatform::PulseAudioDeviceSet::Connect({server().Address()}, &error);
//     auto tone = PlayTone(qvtest::kLoopbackSink, 1000, 0.5f, 0.25f, 2.0);
//     EXPECT_EQ(PactlInfo("Default Sink"), qvtest::kUserOutputSink);
//   }
// Override Config() for a different loopback name or rate (e.g. 96000).
//
// A fresh null sink renders up to 2 s ahead before any stream asks for a
// lower latency, so a tone played in the first seconds after start-up comes
// out of the monitor that much later: wait for sound with a bound of several
// seconds, not a fixed delay.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qvtest {

constexpr const char kLoopbackSink[] = "qv_loopback";
constexpr const char kLoopbackMonitor[] = "qv_loopback.monitor";
constexpr const char kUserOutputSink[] = "user_output";
constexpr const char kUserOutputName[] = "User Output";
constexpr const char kUserInputSource[] = "user_input";
constexpr const char kUserInputName[] = "User Microphone";
constexpr int kUserInputFrequency = 1000;

struct PulseAudioServerConfig {
  std::string loopbackName = "Soundflower (2ch)";
  unsigned loopbackRate = 48000;
};

// A process started from the test, stopped by its process id (SIGTERM, a
// bounded wait, then SIGKILL) when the object goes away.
class LocalProcess {
 public:
  // argv[0] is looked up in PATH. env entries ("NAME=value") are added to the
  // test's environment. stdout and stderr go to outputPath when given.
  LocalProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               const std::string& outputPath = "") {
    Start(argv, env, outputPath);
  }
  LocalProcess(const LocalProcess&) = delete;
  LocalProcess& operator=(const LocalProcess&) = delete;
  ~LocalProcess() { Stop(); }

  pid_t pid() const { return pid_; }

  bool Running() { return !exited_ && !TryReap(); }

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
             const std::string& outputPath) {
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
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // A test that crashes must not leave its server behind. The signal
      // comes when the forking thread ends, so start processes from the
      // test's main thread.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(input, STDIN_FILENO);
      if (output >= 0) {
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
      }
      execvpe(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(input);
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

class PulseAudioServer {
 public:
  explicit PulseAudioServer(const PulseAudioServerConfig& config = {}) {
    char folder[] = "/tmp/qv-pulse.XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder for the sound server");
    folder_ = folder;
    socket_ = folder_ + "/native";
    WriteScript(config);
    // As root the daemon warns but runs with --system=false; its own HOME and
    // XDG_RUNTIME_DIR keep its cookie, state and pid file out of the real ones.
    process_ = std::make_unique<LocalProcess>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--system=false",
                                 "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                                 "--realtime=no", "--high-priority=no", "--log-target=stderr",
                                 "-F", folder_ + "/server.pa"},
        std::vector<std::string>{"HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_},
        folder_ + "/server.log");
    WaitUntilListening();
  }
  PulseAudioServer(const PulseAudioServer&) = delete;
  PulseAudioServer& operator=(const PulseAudioServer&) = delete;

  ~PulseAudioServer() {
    process_->Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string Address() const { return "unix:" + socket_; }
  const std::string& Folder() const { return folder_; }
  std::string CookiePath() const { return folder_ + "/.config/pulse/cookie"; }
  pid_t pid() const { return process_->pid(); }
  std::string Log() const {
    std::ifstream in(folder_ + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // A property value as the script parser and the property list parser
  // both take it: quoted, with blanks and quotes escaped.
  static std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == ' ' || c == '\\' || c == '"' || c == '\'') out += '\\';
      out += c;
    }
    return out + "\"";
  }

  void WriteScript(const PulseAudioServerConfig& config) {
    std::ofstream script(folder_ + "/server.pa");
    script << "load-module module-null-sink sink_name=" << kLoopbackSink
           << " rate=" << config.loopbackRate
           << " sink_properties=device.description=" << Quoted(config.loopbackName) << "\n"
           << "load-module module-null-sink sink_name=" << kUserOutputSink
           << " sink_properties=device.description=" << Quoted(kUserOutputName) << "\n"
           << "load-module module-sine-source source_name=" << kUserInputSource
           << " frequency=" << kUserInputFrequency
           << " source_properties=device.description=" << Quoted(kUserInputName) << "\n"
           << "set-default-sink " << kUserOutputSink << "\n"
           << "set-default-source " << kUserInputSource << "\n"
           // Last, so that a socket that answers means every device exists.
           << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_ << "\n";
    if (!script) throw std::runtime_error("cannot write the sound server's script");
  }

  bool Accepts() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof(address.sun_path) - 1);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
  }

  // Tries the socket every 20 ms for at most 10 s; a daemon that ends early
  // fails at once with its log.
  void WaitUntilListening() {
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (Accepts()) {
        // A module that fails to load does not stop the daemon.
        if (Log().find("Failed to load module") != std::string::npos)
          throw std::runtime_error("the sound server lacks a device:\n" + Log());
        return;
      }
      if (process_->WaitForExit(20) != -1)
        throw std::runtime_error("the sound server ended at start-up:\n" + Log());
    }
    throw std::runtime_error("the sound server did not listen within 10 s:\n" + Log());
  }

  std::string folder_;
  std::string socket_;
  std::unique_ptr<LocalProcess> process_;
};

// One private server per test, with the environment pointed at it.
class PulseAudioFixture : public ::testing::Test {
 protected:
  virtual PulseAudioServerConfig Config() const { return {}; }

  void SetUp() override {
    server_ = std::make_unique<PulseAudioServer>(Config());
    SetVariable("PULSE_SERVER", server_->Address());
    SetVariable("PULSE_COOKIE", server_->CookiePath());
  }

  void TearDown() override {
    for (const auto& [name, value] : savedVariables_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    savedVariables_.clear();
    server_.reset();
  }

  PulseAudioServer& server() { return *server_; }
  // Ends the server early, e.g. to test a lost connection.
  void StopServer() { server_.reset(); }

  // The output of `pactl <arguments>` against the server ("" when it fails).
  std::string Pactl(const std::string& arguments) {
    const std::string command = "pactl " + arguments + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[512];
      size_t read;
      while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, read);
      pclose(pipe);
    }
    return output;
  }

  // A field of `pactl info`, e.g. "Default Sink"; "" when it is missing.
  std::string PactlInfo(const std::string& field) {
    std::istringstream lines(Pactl("info"));
    const std::string prefix = field + ": ";
    for (std::string line; std::getline(lines, line);) {
      if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    }
    return std::string();
  }

  // Plays a stereo sine of `seconds` into `sink` through pacat; the tone is
  // 32-bit float at `rate`, with its own amplitude on each channel. Stopping
  // or destroying the process ends it early.
  std::unique_ptr<LocalProcess> PlayTone(const std::string& sink, double frequency, float leftAmplitude,
                                         float rightAmplitude, double seconds, unsigned rate = 48000) {
    const std::string path = server_->Folder() + "/tone-" + std::to_string(++tones_) + ".raw";
    WriteTone(path, frequency, leftAmplitude, rightAmplitude, seconds, rate);
    return std::make_unique<LocalProcess>(std::vector<std::string>{
        "pacat", "--playback", "--server=" + server_->Address(), "--device=" + sink, "--raw",
        "--format=float32le", "--channels=2", "--rate=" + std::to_string(rate), "--latency-msec=50", path});
  }

 private:
  static void WriteTone(const std::string& path, double frequency, float leftAmplitude, float rightAmplitude,
                        double seconds, unsigned rate) {
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<float> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
      const float wave = static_cast<float>(std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
      samples[2 * i] = leftAmplitude * wave;
      samples[2 * i + 1] = rightAmplitude * wave;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
    if (!out) throw std::runtime_error("cannot write " + path);
  }

  void SetVariable(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    savedVariables_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

  std::unique_ptr<PulseAudioServer> server_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedVariables_;
  int tones_ = 0;
};

}  // namespace qvtest
