#include "tests/support/CoturnFixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvtest {
namespace {

class CoturnServerTest : public CoturnFixture {
 protected:
  struct Run {
    bool succeeded;
    std::string output;
  };

  // The relay's own test client: two clients allocate a relay each and send
  // a few messages to each other through both relays (-y), without the
  // second allocation for RTCP (-c).
  Run Allocate(const std::string& user, const std::string& password) {
    const std::string output = relay().Folder() + "/uclient-" + user + ".log";
    LocalProcess client({"turnutils_uclient", "-y", "-c", "-n", "3", "-u", user, "-w", password, "-p",
                         std::to_string(relay().Port()), relay().Address()},
                        {}, output);
    const int status = client.WaitForExit(60000);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    return {status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0, text.str()};
  }

  static std::string NewSessionOf(const std::string& user) {
    return std::string("new, realm=<") + kRelayTestRealm + ">, username=<" + user + ">";
  }
};

TEST_F(CoturnServerTest, TestUserAllocatesAndRelaysThroughTheRelay) {
  const Run run = Allocate(relay().User(), relay().Password());
  ASSERT_TRUE(run.succeeded) << run.output;
  EXPECT_NE(run.output.find("Total lost packets"), std::string::npos) << run.output;

  EXPECT_TRUE(relay().WaitForLog(NewSessionOf(relay().User())));
  EXPECT_TRUE(relay().WaitForLog("user <" + relay().User() + ">: incoming packet ALLOCATE processed, success"));
  // Each client asked for a channel to the other's relayed address.
  EXPECT_TRUE(relay().WaitForLog("CHANNEL_BIND processed, success"));
  EXPECT_TRUE(relay().WaitForLog("peer " + relay().Address() + ":"));
}

// A client with credentials the relay does not hold gets no allocation, so
// the success above means the credentials were checked.
TEST_F(CoturnServerTest, RefusesCredentialsItDoesNotHold) {
  struct Case {
    const char* name;
    std::string user;
    std::string password;
    std::string reason;  // what the relay logs
  };
  const std::vector<Case> cases = {
      {"wrong password", relay().User(), "not-the-password",
       "check_stun_auth: user " + relay().User() + " credentials are incorrect"},
      {"unknown user", "nobody", relay().Password(), "check_stun_auth: Cannot find credentials of user <nobody>"},
  };
  for (const Case& c : cases) {
    const Run run = Allocate(c.user, c.password);
    EXPECT_FALSE(run.succeeded) << c.name << ":\n" << run.output;
    EXPECT_NE(run.output.find("Cannot complete Allocation"), std::string::npos) << c.name << ":\n" << run.output;
    EXPECT_TRUE(relay().WaitForLog(c.reason)) << c.name;
    EXPECT_EQ(relay().Log().find(NewSessionOf(c.user)), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace qvtest
