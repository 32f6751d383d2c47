// What the internet domain's stop cases share: the test account and the
// player's settings for the private XMPP server (or a server that never
// answers), put back when the case ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "QVPlayer/JingleDomain/QVJingleDomainConfiguration.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "base/LogMessage.h"
#include "base/MessageHandler.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/support/ProsodyFixture.h"

namespace internetstops {

constexpr const char kAccountUser[] = "alice";
constexpr const char kAccountPassword[] = "alice-secret";

inline std::string Account() { return std::string(kAccountUser) + "@" + qvtest::kXmppTestDomain; }

// The player logs no file; its internet domain goes to `host`:`port`,
// trusting `ca_file`, and gives a login `login_timeout_seconds`.
class PlayerSettings {
 public:
  PlayerSettings(const std::string& host, int port, const std::string& ca_file,
                 int login_timeout_seconds = QVJingleDomainConfiguration::kDefaultLoginTimeoutSeconds) {
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
    PostOption(QVJingleDomainConfiguration::kServerHostKey, QVObj(host));
    PostOption(QVJingleDomainConfiguration::kServerPortKey, QVObj(int32_t(port)));
    PostOption(QVJingleDomainConfiguration::kCaFileKey, QVObj(ca_file));
    PostOption(QVJingleDomainConfiguration::kLoginTimeoutKey, QVObj(int32_t(login_timeout_seconds)));
  }
  ~PlayerSettings() {
    PostOption(QVJingleDomainConfiguration::kServerHostKey, QVObj(""));
    PostOption(QVJingleDomainConfiguration::kServerPortKey,
               QVObj(int32_t(QVJingleDomainConfiguration::kDefaultServerPort)));
    PostOption(QVJingleDomainConfiguration::kCaFileKey, QVObj(""));
    PostOption(QVJingleDomainConfiguration::kLoginTimeoutKey,
               QVObj(int32_t(QVJingleDomainConfiguration::kDefaultLoginTimeoutSeconds)));
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
    talk_base::LogMessage::LogThreads(false);
  }
  PlayerSettings(const PlayerSettings&) = delete;
  PlayerSettings& operator=(const PlayerSettings&) = delete;
};

// Keeps the thread it is posted to busy for `ms`, as a burst of signalling
// would: what is posted there after it waits meanwhile.
class Busy : public talk_base::MessageHandler {
 public:
  explicit Busy(int ms) : ms_(ms) {}
  void OnMessage(talk_base::Message*) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms_)); }

 private:
  const int ms_;
};

}  // namespace internetstops
