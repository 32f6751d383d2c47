// The relay and the relay allocation host on test host 1's own address,
// used from host 2 across the test network: what the relay-only runs
// between two hosts start from.
#include "tests/support/CoturnFixture.h"
#include "tests/support/NetnsEnvironment.h"
#include "tests/support/RelayAllocationServer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace qvtest {
namespace {

constexpr const char kNetnsToken[] = "relay-token-netns";

// A file that cannot be opened gives an empty string, so a missing answer shows up as a failed
// search in the checks on its content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Takes a raw wait status. -1 is ruled out before the macros look at it, and a process ended by a
// signal counts as a failure.
bool ExitedCleanly(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

class RelayOnTestHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body but not TearDown, which is why TearDown checks both
    // pointers before using them.
    ASSERT_TRUE(InsideTestNamespace()) << WhyNotInsideTestNamespace();
    relay_ = std::make_unique<CoturnServer>(Peer(1).address);
    // Built from the running relay, so the relay has to be started first; TearDown goes in the
    // reverse order.
    allocations_ = std::make_unique<RelayAllocationServer>(*relay_, kNetnsToken);
  }

  void TearDown() override {
    if (HasFailure() && relay_) {
      std::fprintf(stderr, "--- relay log (%s) ---\n%s\n%s\n--- relay allocation requests ---\n%s\n",
                   relay_->Folder().c_str(), relay_->Output().c_str(), relay_->Log().c_str(),
                   allocations_ ? allocations_->RequestLog().c_str() : "");
    }
    allocations_.reset();
    relay_.reset();
  }

  std::unique_ptr<CoturnServer> relay_;
  std::unique_ptr<RelayAllocationServer> allocations_;
};

TEST_F(RelayOnTestHostTest, HostTwoFetchesTheCredentialsAndRelaysToAPeerOnItsOwnAddress) {
  const std::string host1 = Peer(1).address;
  const std::string host2 = Peer(2).address;

  const std::string answerPath = relay_->Folder() + "/allocation.txt";
  // With --fail an HTTP error status makes curl exit non-zero, so the exit check below covers the
  // answer's status too. --noproxy "*" keeps proxy settings in the environment from diverting the
  // request.
  PeerProcess fetch(2,
                    {"curl", "--silent", "--show-error", "--fail", "--max-time", "30", "--noproxy", "*",
                     "--user-agent", "QVBelongings", "--header", std::string("X-Talk-Google-Relay-Auth: ") + kNetnsToken,
                     "--header", std::string("X-Google-Relay-Auth: ") + kNetnsToken, "--output", answerPath,
                     allocations_->Url()},
                    relay_->Folder() + "/curl.log");
  // Twice curl's own limit of 30 seconds, so a hanging request ends with curl's message in the
  // log.
  ASSERT_TRUE(ExitedCleanly(fetch.WaitForExit(60000))) << ReadFile(relay_->Folder() + "/curl.log");
  const std::string answer = ReadFile(answerPath);
  EXPECT_NE(answer.find("relay.ip=" + host1 + "\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("relay.udp_port=" + std::to_string(relay_->Port()) + "\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("username=" + relay_->User() + "\n"), std::string::npos) << answer;

  // The relay's echoing peer on host 2, and its client there sending to it
  // through the relay on host 1.
  PeerProcess echo(2, {"turnutils_peer", "-L", host2, "-p", "3480"}, relay_->Folder() + "/peer.log");
  const std::string clientLog = relay_->Folder() + "/uclient.log";
  // -e and -r name the peer and must match the address and port given to the echoing peer above;
  // the last argument is the relay. The login comes from relay_, not from the fetched file.
  PeerProcess client(2,
                     {"turnutils_uclient", "-c", "-n", "3", "-u", relay_->User(), "-w", relay_->Password(), "-p",
                      std::to_string(relay_->Port()), "-e", host2, "-r", "3480", host1},
                     clientLog);
  ASSERT_TRUE(ExitedCleanly(client.WaitForExit(60000))) << ReadFile(clientLog);

  // The relay's own log shows the path taken: an allocation for this user, a relay address on host
  // 1, and host 2 as the peer.
  EXPECT_TRUE(relay_->WaitForLog("user <" + relay_->User() + ">: incoming packet ALLOCATE processed, success"));
  EXPECT_TRUE(relay_->WaitForLog("Local relay addr: " + host1 + ":"));
  EXPECT_TRUE(relay_->WaitForLog("peer " + host2));
}

}  // namespace
}  // namespace qvtest
