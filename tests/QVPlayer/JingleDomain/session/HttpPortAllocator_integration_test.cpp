// The port allocator against a relay host's credentials service of the
// test's own (Python's http.server): what it sends, the answer it takes,
// and when it falls back to plain HTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/session/HttpPortAllocator.h"
#include "base/Thread.h"
#include "tests/support/LocalProcess.h"
#include "tests/support/RelayCredentialsServer.h"

namespace {

using cricket::HttpPortAllocator;
using cricket::RelayServer;

// Each test starts one or more credentials servers on local ports and lets Ask run a real
// allocator against them. The relays handed back show what the allocator accepted, and the
// servers' logs show what reached them, so a host that was refused can be told from one that was
// never asked. The path is joined at compile time, which requires QV_SOURCE_DIR to be a string
// literal.
const char kScript[] = QV_SOURCE_DIR "/tests/support/relay_credentials_server.py";
const char kToken[] = "relay-token-7";
const char kAnswer[] = "relay.ip=127.0.0.1\nrelay.udp_port=3478\nusername=qvuser\npassword=qvpass\n";

// Deriving from has_slots lets the signal connect to it and breaks the connection when the
// collector is destroyed.
class Collector : public sigslot::has_slots<> {
 public:
  void OnRelay(const RelayServer& relay) { relays.push_back(relay); }
  std::vector<RelayServer> relays;
};

// Runs the allocator's request on this thread's queue until an answer or
// `seconds` pass.
std::vector<RelayServer> Ask(const std::vector<std::string>& hosts, const std::string& token,
                             const std::string& ca_file, int seconds) {
  talk_base::Thread* thread = talk_base::Thread::Current();
  HttpPortAllocator::Settings settings;
  settings.ca_file = ca_file;
  settings.timeout_ms = 5000;
  HttpPortAllocator allocator(thread, settings);
  // Declared after the allocator, so it is destroyed and disconnected first.
  Collector collector;
  // Connected before the request is made, so that no answer can be missed.
  allocator.SignalRelay.connect(&collector, &Collector::OnRelay);
  allocator.RequestRelay(hosts, token, "sid-1");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (collector.relays.empty() && std::chrono::steady_clock::now() < end) thread->ProcessMessages(50);
  // Empty means that the time ran out without a relay.
  return collector.relays;
}

TEST(HttpPortAllocatorTest, AHostWithoutTlsIsAskedOverHttpWithTheTokenAndUserAgent) {
  qvtest::RelayCredentialsServer service(kScript, kToken, kAnswer);
  const auto relays = Ask({"127.0.0.1:" + std::to_string(service.Port())}, kToken, "", 20);
  ASSERT_EQ(relays.size(), 1u) << service.Log();
  EXPECT_EQ(relays[0], (RelayServer{"127.0.0.1", 3478, "qvuser", "qvpass"}));
  EXPECT_NE(service.Log().find("GET /create_session agent=QVBelongings token=ok"), std::string::npos)
      << service.Log();
}

// The first host expects a different token and the second answers with an address that does not
// parse, so the single relay can only be the third host's.
TEST(HttpPortAllocatorTest, RefusedOrUnsoundAnswersGiveNoRelayAndTheNextHostIsAsked) {
  qvtest::RelayCredentialsServer refusing(kScript, "another-token", kAnswer);
  qvtest::RelayCredentialsServer unsound(kScript, kToken, "relay.ip=not-an-address\nrelay.udp_port=1\n");
  qvtest::RelayCredentialsServer good(kScript, kToken, kAnswer);
  const auto relays = Ask({"127.0.0.1:" + std::to_string(refusing.Port()),
                           "127.0.0.1:" + std::to_string(unsound.Port()),
                           "127.0.0.1:" + std::to_string(good.Port())},
                          kToken, "", 30);
  ASSERT_EQ(relays.size(), 1u);
  EXPECT_EQ(relays[0].username, "qvuser");
  // The two logs prove that the earlier hosts were really asked and not skipped.
  EXPECT_NE(refusing.Log().find("token=bad"), std::string::npos);
  EXPECT_NE(unsound.Log().find("token=ok"), std::string::npos);
}

TEST(HttpPortAllocatorTest, ACertificateThatFailsIsNeverFollowedByPlainHttp) {
  const std::string folder = ::testing::TempDir();
  const std::string cert = folder + "/qv-relay-selfsigned.crt";
  const std::string key = folder + "/qv-relay-selfsigned.key";
  qvtest::LocalProcess openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                                "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                "subjectAltName=IP:127.0.0.1"},
                               {}, folder + "/qv-relay-openssl.log");
  // The server needs the finished certificate and key files, so openssl must have exited first.
  ASSERT_EQ(openssl.WaitForExit(30000), 0);
  qvtest::RelayCredentialsServer tls(kScript, kToken, kAnswer, cert, key);
  // Not trusted: no relay, and nothing asked over plain HTTP.
  EXPECT_TRUE(Ask({"127.0.0.1:" + std::to_string(tls.Port())}, kToken, "", 5).empty());
  EXPECT_EQ(tls.Log(), "");
  // Trusted through the CA file: the answer comes over HTTPS.
  const auto relays = Ask({"127.0.0.1:" + std::to_string(tls.Port())}, kToken, cert, 20);
  ASSERT_EQ(relays.size(), 1u);
  EXPECT_NE(tls.Log().find("token=ok"), std::string::npos);
}

}  // namespace
