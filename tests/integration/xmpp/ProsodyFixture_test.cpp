#include "tests/support/ProsodyFixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvtest {
namespace {

class ProsodyServerTest : public ProsodyFixture {
 protected:
  struct Login {
    bool succeeded;
    std::string output;
  };

  // Logs the self-presence client in as jid; it trusts only `caPath`.
  Login LogIn(const std::string& jid, const std::string& password, const std::string& caPath,
              bool withoutTls = false) {
    const std::string output = server().Folder() + "/client.log";
    // Debian's own interpreter, which the XMPP client package is made for.
    std::vector<std::string> argv = {"/usr/bin/python3", QV_SOURCE_DIR "/tests/support/xmpp_self_presence.py",
                                     "--jid", jid, "--password", password, "--port",
                                     std::to_string(server().Port()), "--ca", caPath, "--timeout", "30"};
    if (withoutTls) argv.push_back("--without-tls");
    LocalProcess client(argv, {}, output);
    const int status = client.WaitForExit(60000);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    return {status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0, text.str()};
  }
};

TEST_F(ProsodyServerTest, RegisteredAccountLogsInOverVerifiedTlsAndSeesItsOwnPresence) {
  ASSERT_TRUE(server().Register("alice", "alice-secret"));
  const std::string jid = std::string("alice@") + server().Domain() + "/peermedia-test";
  const Login login = LogIn(jid, "alice-secret", server().CaPath());
  EXPECT_TRUE(login.succeeded) << login.output;
}

// The same client fails where it should, so its success above means
// something: a wrong password, an account that was never made, a
// certificate it was not told to trust (the system's CAs did not issue it),
// and a client that does not start TLS, which the server must not let in.
TEST_F(ProsodyServerTest, LoginFailsWithoutTheAccountOrTheTestCa) {
  ASSERT_TRUE(server().Register("bob", "bob-secret"));
  struct Case {
    const char* name;
    std::string user;
    std::string password;
    std::string caPath;
    const char* reason;  // what the client says went wrong
    bool withoutTls = false;
  };
  const std::vector<Case> cases = {
      {"wrong password", "bob", "not-bobs", server().CaPath(), "authentication failed"},
      {"unknown account", "carol", "carol-secret", server().CaPath(), "authentication failed"},
      {"untrusted certificate", "bob", "bob-secret", "/etc/ssl/certs/ca-certificates.crt", "not trusted"},
      {"without TLS", "bob", "bob-secret", server().CaPath(), "without authenticating", true},
  };
  for (const Case& c : cases) {
    const Login login = LogIn(c.user + "@" + server().Domain() + "/peermedia-test", c.password, c.caPath,
                              c.withoutTls);
    EXPECT_FALSE(login.succeeded) << c.name << ":\n" << login.output;
    EXPECT_NE(login.output.find(c.reason), std::string::npos) << c.name << ":\n" << login.output;
  }
}

}  // namespace
}  // namespace qvtest
