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

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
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

#include "tests/support/LocalProcess.h"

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

class PulseAudioServer {
 public:
  explicit PulseAudioServer(const PulseAudioServerConfig& config = {}) {
    char folder[] = "/tmp/qv-pulse.XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder for the sound server");
    folder_ = folder;
    socket_ = folder_ + "/native";
    WriteScript(config);
    // As root the daemon warns but runs with --system=false. Every folder it
    // writes to (runtime, state, configuration with the cookie) is named
    // here, inside its own folder, whatever the test's environment says, so
    // servers started side by side share nothing on disk.
    process_ = std::make_unique<LocalProcess>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--system=false",
                                 "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                                 "--realtime=no", "--high-priority=no", "--log-target=stderr",
                                 "-F", folder_ + "/server.pa"},
        std::vector<std::string>{"HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_,
                                 "XDG_CONFIG_HOME=" + folder_ + "/.config",
                                 "PULSE_RUNTIME_PATH=" + folder_ + "/runtime",
                                 "PULSE_STATE_PATH=" + folder_ + "/state"},
        folder_ + "/server.log");
    try {
      WaitUntilListening();
    } catch (...) {
      process_->Stop();
      RemoveFolder();
      throw;
    }
  }
  PulseAudioServer(const PulseAudioServer&) = delete;
  PulseAudioServer& operator=(const PulseAudioServer&) = delete;

  ~PulseAudioServer() {
    process_->Stop();
    RemoveFolder();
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

  // The socket is the script's last step, so a connection it accepts means
  // the server is ready. Tried every 20 ms (the wait ends at once when the
  // daemon ends) for at most kStartSeconds, generous for a loaded machine.
  void WaitUntilListening() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (!Accepts()) {
      if (process_->WaitForExit(20) != -1)
        throw std::runtime_error("the sound server ended at start-up:\n" + Log());
      if (std::chrono::steady_clock::now() >= deadline)
        throw std::runtime_error("the sound server did not listen within " + std::to_string(kStartSeconds) +
                                 " s:\n" + Log());
    }
    // A module that fails to load does not stop the daemon.
    if (Log().find("Failed to load module") != std::string::npos)
      throw std::runtime_error("the sound server lacks a device:\n" + Log());
  }

  void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  static constexpr int kStartSeconds = 60;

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
    // A quarter of a second of buffer: a player starved that long on a loaded
    // machine would leave gaps in the tone that no reader could be blamed for.
    return std::make_unique<LocalProcess>(std::vector<std::string>{
        "pacat", "--playback", "--server=" + server_->Address(), "--device=" + sink, "--raw",
        "--format=float32le", "--channels=2", "--rate=" + std::to_string(rate), "--latency-msec=250", path});
  }

  // A player on the system's default output, which it follows when the
  // default changes, asking for no latency of its own (the server's default
  // buffering, as many players leave it).
  std::unique_ptr<LocalProcess> PlayToneOnDefaultOutput(double frequency, float amplitude, double seconds,
                                                        unsigned rate = 48000) {
    const std::string path = server_->Folder() + "/tone-" + std::to_string(++tones_) + ".raw";
    WriteTone(path, frequency, amplitude, amplitude, seconds, rate);
    return std::make_unique<LocalProcess>(std::vector<std::string>{
        "pacat", "--playback", "--server=" + server_->Address(), "--raw", "--format=float32le", "--channels=2",
        "--rate=" + std::to_string(rate), path});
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
