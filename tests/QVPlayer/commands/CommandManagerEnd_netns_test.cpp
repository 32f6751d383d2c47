// The command manager ends promptly although its authorised commands wait
// for a peer that never answers: host 2 drops every reply to host 1 (a
// blackhole route back), so each connect stays in progress until its 10 s
// time-out unless it is cut short.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/LanDomain/QVLanStream.h"
#include "common/QVSocket/QVSocketManager.h"
#include "tests/QVPlayer/commands/CommandTestSupport.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/NetnsEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;
using cmdtest::Call;
using cmdtest::RecordingHandler;

constexpr int kUnansweredCommands = 4;
constexpr int kPeerReceptionPort = 6618;
// Far below one connect time-out, far above an abort's cost on a loaded
// machine.
constexpr auto kEndBound = std::chrono::seconds(2);

class CommandManagerEndTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why_not = qvtest::WhyNotInsideTestNamespace();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    int status = -1;
    const std::string output = qvtest::CommandOutput(
        "ip netns exec " + qvtest::Peer(2).ns + " ip route add blackhole " +
            qvtest::Peer(1).address + "/32 2>&1",
        &status);
    ASSERT_EQ(status, 0) << output;
  }

  static BelongingsRecord PeerAt(QVLiveDomain* domain, const std::string& address, int port) {
    BelongingsRecord peer;
    peer.m_Address = address;
    peer.m_Port = port;
    peer.m_UserName = "alice";
    peer.m_Password = "4711";
    peer.DomainHandle = domain;
    return peer;
  }

  // The fault the fixture must show: a connect to the peer neither succeeds
  // nor is refused, it waits.
  static int ProbeConnect() {
    QVLanStream probe(QVSocketManager::Instance()->CreateAsyncSocket(SOCK_STREAM));
    int error = 0;
    return probe.Connect(talk_base::SocketAddress(qvtest::Peer(2).address, kPeerReceptionPort),
                         &error, 1);
  }
};

TEST_F(CommandManagerEndTest, EndsAtOnceWithCommandsToAPeerThatNeverAnswers) {
  ASSERT_EQ(ProbeConnect(), QVLanStream::kConnectTimedOut);
  qvtest::HangWatchdog watchdog("the command manager test", std::chrono::seconds(60));

  QVLanDomain domain;
  auto manager = std::make_unique<CommandManager>();
  manager->Init();
  std::vector<std::unique_ptr<RecordingHandler>> unanswered;
  for (int i = 0; i < kUnansweredCommands; ++i) {
    unanswered.push_back(std::make_unique<RecordingHandler>());
    BelongingsRecord silent = PeerAt(&domain, qvtest::Peer(2).address, kPeerReceptionPort);
    // The connect is still in progress when the issuer stops waiting.
    EXPECT_TRUE(manager->IssueAuthorizedCommand(silent, "GetResolution", {},
                                                unanswered.back().get()));
  }

  // A peer that answers is served meanwhile: no command waits behind the
  // connects of the others.
  cmdtest::AuthListener listener;
  RecordingHandler answered;
  BelongingsRecord local = PeerAt(&domain, "127.0.0.1", listener.port());
  ASSERT_TRUE(manager->IssueAuthorizedCommand(local, "GetOutputType", {}, &answered));
  std::unique_ptr<QVLanStream> connection = listener.Accept();
  ASSERT_NE(connection, nullptr) << "the command waited behind the unanswered connects";
  EXPECT_NE(cmdtest::ReadRaw(connection.get()).text.find("GetOutputType"), std::string::npos);
  cmdtest::SendRaw(connection.get(),
                   cmdtest::Message(3, 0,
                                    "<QVMsg version=\"1.0\"><Command Name=\"GetOutputType\">"
                                    "<Return Name=\"Type\" Type=\"OT_S32\" Value=\"1\"/>"
                                    "</Command></QVMsg>"));
  const std::vector<Call> served = answered.WaitForCalls(1);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(cmdtest::IntOf(served[0].values, "Type"), 1);

  const Clock::time_point start = Clock::now();
  manager.reset();
  EXPECT_LT(Clock::now() - start, kEndBound);

  // Each unanswered command was heard of exactly once, as not transferred.
  for (int i = 0; i < kUnansweredCommands; ++i) {
    SCOPED_TRACE("command " + std::to_string(i));
    const std::vector<Call> heard = unanswered[i]->Calls();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(cmdtest::IntOf(heard[0].values, "ErrorCode"), CommandManager::kErrorNotTransferred);
  }
}

}  // namespace
