// The authorised road on loopback: the real LAN domain connects to a
// listener that the test serves by hand, and a domain whose connect the test
// holds shows that the issuing thread is never held for the connect.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "base/LogMessage.h"
#include "tests/QVPlayer/FakeLiveDomain.h"
#include "tests/QVPlayer/commands/CommandTestSupport.h"

namespace {

using cmdtest::Call;
using cmdtest::RecordingHandler;

BelongingsRecord PeerAt(QVLiveDomain* domain, int port, const std::string& login_code) {
  BelongingsRecord peer;
  peer.m_Address = "127.0.0.1";
  peer.m_Port = port;
  peer.m_UserName = "alice";
  peer.m_Password = login_code;
  peer.DomainHandle = domain;
  return peer;
}

// Every log line, of every severity, while it lives.
class AuthorizedLogCapture {
 public:
  AuthorizedLogCapture() : previous_(talk_base::LogMessage::GetLogToDebug()) {
    talk_base::LogMessage::LogToDebug(talk_base::LS_SENSITIVE);
    testing::internal::CaptureStderr();
  }
  ~AuthorizedLogCapture() { talk_base::LogMessage::LogToDebug(previous_); }
  std::string Take() { return testing::internal::GetCapturedStderr(); }

 private:
  const int previous_;
};

TEST(AuthorizedCommand, CarriesTheUserNameAndTheLoginCodesDigestOnItsOwnConnection) {
  struct Case {
    const char* login_code;
    const char* password_sent;
  };
  // The digest is MD5 in lower-case hex, computed apart from the code under test.
  const Case cases[] = {{"4711", "b52340b4de4566b804c9880aa0b4af5f"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login_code);
    QVLanDomain domain;
    cmdtest::AuthListener listener;
    CommandManager manager;
    manager.Init();
    BelongingsRecord peer = PeerAt(&domain, listener.port(), c.login_code);
    RecordingHandler returns;
    AuthorizedLogCapture log;
    ASSERT_TRUE(manager.IssueAuthorizedCommand(peer, "GetResolution", {}, &returns));

    std::unique_ptr<QVLanStream> connection = listener.Accept();
    ASSERT_NE(connection, nullptr);
    const cmdtest::RawMessage command = cmdtest::ReadRaw(connection.get());
    const std::string text = std::string("<QVMsg version=\"1.0\"><Command Name=\"GetResolution\" "
                                         "Return=\"true\" UserName=\"alice\" Password=\"") +
                             c.password_sent + "\"/></QVMsg>";
    EXPECT_EQ(command.header, cmdtest::HeaderBytes(2, 1, text.size()));
    EXPECT_EQ(command.text, text);
    cmdtest::SendRaw(connection.get(),
                     cmdtest::Message(3, 0,
                                      "<QVMsg version=\"1.0\"><Command Name=\"GetResolution\">"
                                      "<Return Name=\"Type\" Type=\"OT_S32\" Value=\"1\"/>"
                                      "<Return Name=\"Res\" Type=\"OT_S32\" Value=\"10\"/>"
                                      "</Command></QVMsg>"));
    const std::vector<Call> returned = returns.WaitForCalls(1);
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].name, "GetResolution");
    EXPECT_EQ(cmdtest::IntOf(returned[0].values, "Type"), 1);
    EXPECT_EQ(cmdtest::IntOf(returned[0].values, "Res"), 10);
    // The command's own connection ends with its exchange.
    char byte = 0;
    size_t read = 0;
    int error = 0;
    EXPECT_NE(connection->ReadWithTimeout(&byte, 1, &read, &error, 10, 0), talk_base::SR_SUCCESS);
    EXPECT_EQ(read, 0u);

    const std::string logged = log.Take();
    EXPECT_NE(logged.find("Read command return"), std::string::npos) << "nothing was captured";
    if (*c.login_code != '\0') {
      EXPECT_EQ(logged.find(c.login_code), std::string::npos);
    }
    if (*c.password_sent != '\0') {
      EXPECT_EQ(logged.find(c.password_sent), std::string::npos);
    }
  }
}

TEST(AuthorizedCommand, AnUnreachablePeerGivesFalseAndTheHandlerNeverHears) {
  QVLanDomain domain;
  int refused_port = 0;
  {
    cmdtest::AuthListener closed_soon;  // a port nobody listens on once it is gone
    refused_port = closed_soon.port();
  }
  RecordingHandler returns;
  {
    CommandManager manager;
    manager.Init();
    BelongingsRecord refused = PeerAt(&domain, refused_port, "4711");
    EXPECT_FALSE(manager.IssueAuthorizedCommand(refused, "GetResolution", {}, &returns));
    BelongingsRecord without_domain = PeerAt(nullptr, refused_port, "4711");
    EXPECT_FALSE(manager.IssueAuthorizedCommand(without_domain, "GetResolution", {}, &returns));
  }
  // The manager has joined every thread it started.
  EXPECT_TRUE(returns.Calls().empty());
}

// A domain whose connect lasts until the test ends it, with the stream the
// test hands over (or none).
class HeldConnectDomain : public FakeLiveDomain {
 public:
  QVStream* GetPeerAuthChannel(BelongingsRecord&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait_for(lock, std::chrono::milliseconds(cmdtest::kWaitMs),
                       [this] { return release_; });
    connects_ended_ = true;
    return channel_;
  }
  void Release(QVStream* channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    channel_ = channel;
    release_ = true;
    released_.notify_all();
  }
  bool ConnectEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connects_ended_;
  }

 private:
  std::mutex mutex_;  // guards the three below between the executor and the test
  std::condition_variable released_;
  bool release_ = false;
  bool connects_ended_ = false;
  QVStream* channel_ = nullptr;
};

TEST(AuthorizedCommand, ASlowConnectLeavesTheIssuerFreeAndItsOutcomeReachesTheHandler) {
  struct Case {
    const char* what;
    bool connects;
  };
  for (const Case& c : {Case{"connect fails late", false}, Case{"connect succeeds late", true}}) {
    SCOPED_TRACE(c.what);
    HeldConnectDomain domain;
    cmdtest::StreamPair channel;
    CommandManager manager;
    manager.Init();
    BelongingsRecord peer = PeerAt(&domain, 1, "4711");
    RecordingHandler returns;
    ASSERT_TRUE(manager.IssueAuthorizedCommand(peer, "CheckLoginCode", {}, &returns));
    // Only the test ends the connect, so the call returned while it lasted.
    EXPECT_FALSE(domain.ConnectEnded());

    domain.Release(c.connects ? channel.near_end : nullptr);
    if (c.connects) {
      ASSERT_NE(cmdtest::ReadRaw(channel.far_end).text.find("CheckLoginCode"), std::string::npos);
      cmdtest::SendRaw(channel.far_end,
                       cmdtest::Message(3, 0,
                                        "<QVMsg version=\"1.0\"><Command Name=\"CheckLoginCode\"/>"
                                        "</QVMsg>"));
    }
    const std::vector<Call> returned = returns.WaitForCalls(1);
    ASSERT_EQ(returned.size(), 1u);
    if (c.connects) {
      EXPECT_EQ(returned[0].name, "CheckLoginCode");
      EXPECT_TRUE(returned[0].values.empty());
    } else {
      EXPECT_EQ(cmdtest::IntOf(returned[0].values, "ErrorCode"), 2);
    }
  }
}

}  // namespace
