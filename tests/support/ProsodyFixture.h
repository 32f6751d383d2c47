// A private XMPP server for tests of the internet domain, started by the
// test and stopped by its process id.
//
// The server (`prosody -F`, in the foreground) runs as the current user,
// root included, with its configuration, data, pid file, log and
// certificates in its own folder under /tmp:
//   - one virtual host, the test domain (kXmppTestDomain unless changed),
//     with a certificate for that name issued by a test CA made for this
//     server alone with the openssl command; clients trust CaPath() and
//     nothing else, with verification on;
//   - client connections on a free port of 127.0.0.1 (or the address given;
//     Address(), Port()), encryption
//     required (STARTTLS), PLAIN over it with passwords kept by the server;
//   - a second login to a taken resource gets a fresh resource
//     ("increment") rather than ending the first;
//   - no server-to-server connections.
// Accounts are made with Register(), through prosodyctl.
//
// Use:
//   class MyTest : public qvtest::ProsodyFixture {};
//   TEST_F(MyTest, X) {
//     ASSERT_TRUE(server().Register("alice", "secret"));
//     // connect to 127.0.0.1:server().Port() as alice@server().Domain(),
//     // trusting server().CaPath()
//   }
// The server's log is printed when a test fails.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/LocalProcess.h"  // LocalProcess

namespace qvtest {

constexpr const char kXmppTestDomain[] = "qv.test";

class ProsodyServer {
 public:
  // `certificateName`, when given, is the name the server's certificate is
  // issued for instead of the domain (to see a client refuse it).
  // `globalConfig` and `hostConfig`, when given, are further lines of the
  // configuration's global part and of the virtual host's (modules of a
  // test's own, their options). `address` is the IPv4 address clients
  // connect to.
  explicit ProsodyServer(const std::string& domain = kXmppTestDomain, const std::string& certificateName = "",
                         const std::string& globalConfig = "", const std::string& hostConfig = "",
                         const std::string& address = "127.0.0.1")
      : domain_(domain), certificate_name_(certificateName.empty() ? domain : certificateName),
        global_config_(globalConfig), host_config_(hostConfig), address_(address) {
    char folder[] = "/tmp/qv-prosody.XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder for the XMPP server");
    folder_ = folder;
    std::filesystem::create_directory(folder_ + "/data");
    MakeCertificates();
    StartOnAFreePort();
  }
  ProsodyServer(const ProsodyServer&) = delete;
  ProsodyServer& operator=(const ProsodyServer&) = delete;

  ~ProsodyServer() {
    if (process_) process_->Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& Domain() const { return domain_; }
  const std::string& Address() const { return address_; }
  int Port() const { return port_; }
  // The test CA that issued the server's certificate.
  std::string CaPath() const { return folder_ + "/ca.crt"; }
  const std::string& Folder() const { return folder_; }
  pid_t pid() const { return process_->pid(); }
  std::string Log() const { return ReadFile(LogPath()); }

  // Makes the account user@Domain(); false, with prosodyctl's words printed,
  // when prosodyctl fails.
  bool Register(const std::string& user, const std::string& password) {
    const std::string output = folder_ + "/register-" + user + ".log";
    if (Run({"prosodyctl", "--config", ConfigPath(), "register", user, domain_, password}, output)) return true;
    std::fprintf(stderr, "prosodyctl register %s failed:\n%s\n", user.c_str(), ReadFile(output).c_str());
    return false;
  }

 private:
  static constexpr int kStartAttempts = 5;
  static constexpr int kCommandTimeoutMs = 30000;

  std::string ConfigPath() const { return folder_ + "/prosody.cfg.lua"; }
  std::string LogPath() const { return folder_ + "/prosody.log"; }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs a command to its end (bounded); its output goes to outputPath.
  static bool Run(const std::vector<std::string>& argv, const std::string& outputPath) {
    LocalProcess command(argv, {}, outputPath);
    const int status = command.WaitForExit(kCommandTimeoutMs);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  void RunOrThrow(const std::vector<std::string>& argv, const std::string& what) {
    const std::string output = folder_ + "/openssl.log";
    if (!Run(argv, output)) throw std::runtime_error("cannot make the " + what + ":\n" + ReadFile(output));
  }

  // A CA of its own and a certificate for the domain that it issued, both
  // on P-256 keys (quick to make), valid for two days.
  void MakeCertificates() {
    const std::string ca = folder_ + "/ca";
    const std::string host = folder_ + "/host";
    RunOrThrow({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", ca + ".key", "-out", ca + ".crt", "-days", "2", "-subj",
                "/CN=QV Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"},
               "test CA");
    RunOrThrow({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", host + ".key", "-out", host + ".csr", "-subj", "/CN=" + certificate_name_},
               "server's certificate request");
    std::ofstream(host + ".ext") << "subjectAltName=DNS:" << certificate_name_ << "\n"
                                 << "extendedKeyUsage=serverAuth\n"
                                 << "basicConstraints=CA:FALSE\n";
    RunOrThrow({"openssl", "x509", "-req", "-in", host + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
                "-set_serial", "1", "-days", "2", "-extfile", host + ".ext", "-out", host + ".crt"},
               "server's certificate");
  }

  void WriteConfig() const {
    std::ofstream config(ConfigPath());
    config << "daemonize = false\n"
           << "run_as_root = true\n"
           << "pidfile = \"" << folder_ << "/prosody.pid\"\n"
           << "data_path = \"" << folder_ << "/data\"\n"
           << "certificates = \"" << folder_ << "\"\n"
           << "log = { { levels = { min = \"info\" }, to = \"console\" } }\n"
           << "interfaces = { \"" << address_ << "\" }\n"
           << "c2s_ports = { " << port_ << " }\n"
           << "c2s_direct_tls_ports = { }\n"
           << "legacy_ssl_ports = { }\n"
           << "s2s_ports = { }\n"
           << "modules_enabled = { \"roster\", \"saslauth\", \"tls\", \"disco\", \"ping\" }\n"
           << "modules_disabled = { \"s2s\" }\n"
           << "c2s_require_encryption = true\n"
           << "authentication = \"internal_plain\"\n"
           << "conflict_resolve = \"increment\"\n"
           << global_config_
           << "VirtualHost \"" << domain_ << "\"\n"
           << "  ssl = { key = \"" << folder_ << "/host.key\", certificate = \"" << folder_ << "/host.crt\" }\n"
           << host_config_;
    if (!config) throw std::runtime_error("cannot write the XMPP server's configuration");
  }

  // A port that was free a moment ago. Another process may take it before
  // the server binds it; StartOnAFreePort then tries another.
  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("cannot make a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    if (!bound) throw std::runtime_error("cannot find a free port");
    return ntohs(address.sin_port);
  }

  void StartOnAFreePort() {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
      port_ = FreePort();
      WriteConfig();
      process_ = std::make_unique<LocalProcess>(
          std::vector<std::string>{"prosody", "--config", ConfigPath(), "-F"}, std::vector<std::string>{},
          LogPath());
      if (WaitUntilListening()) return;
      process_->Stop();  // the port was taken meanwhile
    }
    throw std::runtime_error("the XMPP server found no free port in " + std::to_string(kStartAttempts) +
                             " attempts:\n" + Log());
  }

  bool Accepts() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, address_.c_str(), &address.sin_addr) != 1) {
      close(fd);
      return false;
    }
    address.sin_port = htons(static_cast<uint16_t>(port_));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
  }

  // Ready once the server says it serves clients and the port accepts
  // connections (then the listener is the server's, not a stranger's).
  // False when the port was taken; tries every 20 ms for at most 15 s.
  bool WaitUntilListening() {
    for (int attempt = 0; attempt < 750; ++attempt) {
      const std::string log = Log();
      if (log.find("Failed to open server port") != std::string::npos) return false;
      if (log.find("Activated service 'c2s' on [" + address_ + "]:" + std::to_string(port_)) != std::string::npos &&
          Accepts())
        return true;
      if (process_->WaitForExit(20) != -1)
        throw std::runtime_error("the XMPP server ended at start-up:\n" + Log());
    }
    throw std::runtime_error("the XMPP server did not listen within 15 s:\n" + Log());
  }

  std::string domain_;
  std::string certificate_name_;
  std::string global_config_;
  std::string host_config_;
  std::string address_;
  std::string folder_;
  int port_ = 0;
  std::unique_ptr<LocalProcess> process_;
};

// One private server per test; its log is printed when the test fails.
class ProsodyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<ProsodyServer>(kXmppTestDomain, "", GlobalConfig(), HostConfig());
  }
  // Further configuration lines a fixture wants (see ProsodyServer).
  virtual std::string GlobalConfig() const { return ""; }
  virtual std::string HostConfig() const { return ""; }

  void TearDown() override {
    if (HasFailure() && server_) {
      std::fprintf(stderr, "--- XMPP server log (%s) ---\n%s\n", server_->Folder().c_str(), server_->Log().c_str());
    }
    server_.reset();
  }

  ProsodyServer& server() { return *server_; }

 private:
  std::unique_ptr<ProsodyServer> server_;
};

}  // namespace qvtest
