// A relay host's credentials service for tests (relay_credentials_server.py),
// started by the test on a free port of 127.0.0.1 and stopped by its
// process id.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LocalProcess.h"

namespace qvtest {

class RelayCredentialsServer {
 public:
  // `body` is the answer ("key=value" lines); `cert` and `key`, when
  // given, make it speak TLS.
  RelayCredentialsServer(const std::string& script, const std::string& token, const std::string& body,
                         const std::string& cert = "", const std::string& key = "") {
    char folder[] = "/tmp/qv-relay-http.XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder for the relay service");
    folder_ = folder;
    std::string escaped;
    for (char c : body) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::vector<std::string> argv = {"/usr/bin/python3", script, "--port-file", folder_ + "/port", "--log",
                                     LogPath(), "--token", token, "--body", escaped};
    if (!cert.empty()) argv.insert(argv.end(), {"--cert", cert, "--key", key});
    process_ = std::make_unique<LocalProcess>(argv, std::vector<std::string>{}, folder_ + "/output");
    for (int i = 0; i < 750 && port_ == 0; ++i) {
      std::ifstream in(folder_ + "/port");
      in >> port_;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port_ == 0) throw std::runtime_error("the relay service did not start:\n" + Read(folder_ + "/output"));
  }
  ~RelayCredentialsServer() {
    process_->Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  int Port() const { return port_; }
  const std::string& Folder() const { return folder_; }
  // One line per request the service received.
  std::string Log() const { return Read(LogPath()); }

 private:
  std::string LogPath() const { return folder_ + "/requests.log"; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
  int port_ = 0;
  std::unique_ptr<LocalProcess> process_;
};

}  // namespace qvtest
