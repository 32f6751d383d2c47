// The session road over real LAN streams on loopback: two command managers
// facing each other, or one manager and the test playing the peer byte by
// byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/CommandManager.h"
#include "QVPlayer/CommandReceiver.h"
#include "QVPlayer/CommandService.h"
#include "QVPlayer/QVStreamType.h"
#include "tests/QVPlayer/commands/CommandTestSupport.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

using cmdtest::Call;
using cmdtest::Message;
using cmdtest::RecordingHandler;

// Two managers, each with its own hub: one connection carries the local
// side's commands to the peer, the other the peer's to the local side.
class TwoSidedSession : public ::testing::Test {
 protected:
  // The wiring is crossed: each pair's near end is one manager's send stream and its far end is
  // the other manager's receive stream. Giving both hubs the same end would leave a command with
  // nobody to read it. Each hub is filled before AddChannels, which takes its streams from there,
  // and a failed ASSERT here keeps the test body from running.
  void SetUp() override {
    local_hub_.Add(QVStreamType_CommandSend, to_peer_.near_end);
    local_hub_.Add(QVStreamType_CommandReceive, to_local_.far_end);
    peer_hub_.Add(QVStreamType_CommandReceive, to_peer_.far_end);
    peer_hub_.Add(QVStreamType_CommandSend, to_local_.near_end);
    ASSERT_TRUE(local_.Init());
    ASSERT_TRUE(peer_.Init());
    ASSERT_TRUE(local_.AddChannels(&local_hub_));
    ASSERT_TRUE(peer_.AddChannels(&peer_hub_));
  }
  // Runs after the test body but before any member is destroyed, so both sessions end while the
  // hubs and streams still exist.
  void TearDown() override {
    local_.RemoveChannels(&local_hub_);
    peer_.RemoveChannels(&peer_hub_);
  }

  // Declaration order matters: members are destroyed from the bottom up, so the managers go first,
  // then the hubs drop their holds on the streams, then the pairs release their own references.
  cmdtest::StreamPair to_peer_;
  cmdtest::StreamPair to_local_;
  cmdtest::PairHub local_hub_;
  cmdtest::PairHub peer_hub_;
  CommandManager local_;
  CommandManager peer_;
};

TEST_F(TwoSidedSession, EachSideGetsTheReturnOfTheOthersHandler) {
  struct Direction {
    CommandManager* issuer;
    CommandManager* handler_side;
  };
  // The second pass swaps the roles, so both connections carry a command and its return.
  for (const Direction& direction : {Direction{&local_, &peer_}, Direction{&peer_, &local_}}) {
    // With echo set, the results start as the reply and then gain the arguments: {Applied: true}
    // and {Index: 3} come back as one map of both.
    RecordingHandler handler(QVObjMap{{"Applied", QVObj(true)}}, /*echo=*/true);
    RecordingHandler returns;
    direction.handler_side->AddCommandHandler("SetResolution", &handler);
    ASSERT_TRUE(direction.issuer->IssueCommand("SetResolution", {{"Index", QVObj(int32_t{3})}},
                                               &returns));

    const std::vector<Call> returned = returns.WaitForCalls(1);
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].name, "SetResolution");
    EXPECT_FALSE(returned[0].had_results);  // a return carries no map to fill
    EXPECT_EQ(cmdtest::IntOf(returned[0].values, "Index"), 3);
    EXPECT_TRUE(returned[0].values.at("Applied").GetBool());
    // No wait is needed here: the return just checked was built from this handler's results, so
    // its call is already recorded.
    const std::vector<Call> handled = handler.Calls();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_TRUE(handled[0].had_results);
    EXPECT_EQ(cmdtest::IntOf(handled[0].values, "Index"), 3);
    // The handler lives only for this pass, and the manager was given its address, so it must be
    // taken out before the pass ends.
    direction.handler_side->RemoveCommandHandler("SetResolution", &handler);
  }
}

TEST_F(TwoSidedSession, ANameNobodyHandlesIsAnsweredWithErrorCode5Alone) {
  RecordingHandler returns;
  ASSERT_TRUE(local_.IssueCommand("NoSuchCommand", {{"X", QVObj(int32_t{1})}}, &returns));
  const std::vector<Call> returned = returns.WaitForCalls(1);
  ASSERT_EQ(returned.size(), 1u);
  EXPECT_EQ(returned[0].name, "NoSuchCommand");
  // The size check shows that the argument X is not sent back with the error. IntOf gives -1 for a
  // missing key, so a 5 can only come from a real ErrorCode entry.
  ASSERT_EQ(returned[0].values.size(), 1u);
  EXPECT_EQ(cmdtest::IntOf(returned[0].values, "ErrorCode"), 5);
}

TEST_F(TwoSidedSession, OnlyTheNewestOfTwoHandlersUnderOneNameRuns) {
  RecordingHandler first(QVObjMap{{"Who", QVObj("first")}});
  RecordingHandler second(QVObjMap{{"Who", QVObj("second")}});
  peer_.AddCommandHandler("LinuxSend", &first);
  // Adding under a taken name hides the earlier handler without dropping it; removing the newer
  // one below brings the first back into use.
  peer_.AddCommandHandler("LinuxSend", &second);
  RecordingHandler returns;
  ASSERT_TRUE(local_.IssueCommand("LinuxSend", {}, &returns));
  ASSERT_EQ(returns.WaitForCalls(1).size(), 1u);
  EXPECT_EQ(cmdtest::TextOf(returns.Calls()[0].values, "Who"), "second");

  peer_.RemoveCommandHandler("LinuxSend", &second);
  ASSERT_TRUE(local_.IssueCommand("LinuxSend", {}, &returns));
  // The recorder keeps both returns, so the wait is for a total of two and the new one is at index
  // 1.
  ASSERT_EQ(returns.WaitForCalls(2).size(), 2u);
  EXPECT_EQ(cmdtest::TextOf(returns.Calls()[1].values, "Who"), "first");
  // One call each proves that the hidden handler did not run, which the returned text alone could
  // not show.
  EXPECT_EQ(first.Calls().size(), 1u);
  EXPECT_EQ(second.Calls().size(), 1u);
}

// A handler may end the session it runs in; its own thread is joined later.
class EndingHandler : public RecordingHandler {
 public:
  explicit EndingHandler(CommandManager* manager) : manager_(manager) {}
  // The session is ended before the call is recorded. A test that sees the call therefore knows
  // RemoveChannels has returned, and can check CanSendCommand without a race.
  void OnCommand(const std::string& name, QVObjMap& arguments, QVObjMap* results) override {
    manager_->RemoveChannels(nullptr);
    RecordingHandler::OnCommand(name, arguments, results);
  }

 private:
  // Not owned; the manager must outlive the handler's last call.
  CommandManager* const manager_;
};

TEST_F(TwoSidedSession, AHandlerMayRemoveTheChannelsOfItsOwnSession) {
  // On the receiver's thread.
  EndingHandler on_receiver(&peer_);
  peer_.AddCommandHandler("Bye", &on_receiver);
  // With a null handler no return is asked for, so the local side has nothing to wait for when the
  // peer ends its session.
  ASSERT_TRUE(local_.IssueCommand("Bye", {}, nullptr));
  ASSERT_EQ(on_receiver.WaitForCalls(1).size(), 1u);
  EXPECT_FALSE(peer_.CanSendCommand());

  // On an executor's thread: the peer has closed its streams, so the return
  // handler hears of the failure and ends the local session.
  EndingHandler on_executor(&local_);
  // Issuing still succeeds although the peer is gone: the failure comes later, through the
  // handler, as ErrorCode 2.
  ASSERT_TRUE(local_.IssueCommand("Ping", {}, &on_executor));
  ASSERT_EQ(on_executor.WaitForCalls(1).size(), 1u);
  EXPECT_EQ(cmdtest::IntOf(on_executor.Calls()[0].values, "ErrorCode"), 2);
  EXPECT_FALSE(local_.CanSendCommand());
}

// One manager whose command streams the test serves by hand.
struct RawPeerSession {
  // The pairs and the hub come before the manager so that they are destroyed after it.
  cmdtest::StreamPair send;     // near: the manager's command-send stream
  cmdtest::StreamPair receive;  // near: the manager's command-receive stream
  cmdtest::PairHub hub;
  CommandManager manager;

  // Both of the manager's streams are near ends here, which leaves both far ends to the test.
  // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
  RawPeerSession() {
    hub.Add(QVStreamType_CommandSend, send.near_end);
    hub.Add(QVStreamType_CommandReceive, receive.near_end);
    manager.Init();
    EXPECT_TRUE(manager.AddChannels(&hub));
  }
  // May run after a test has already removed the channels itself, so a second removal has to be
  // harmless.
  ~RawPeerSession() { manager.RemoveChannels(&hub); }
};

TEST(CommandSessionWire, ACommandIsType2XmlAndAsksForAReturnOnlyWithAHandler) {
  RawPeerSession session;
  RecordingHandler returns;
  // The first asks for nothing, so it must not take the return of the second.
  ASSERT_TRUE(session.manager.IssueCommand("SetAspectRatio", {{"Index", QVObj(int32_t{4})}},
                                           nullptr));
  // Each command is read before the next step, so the two messages cannot be mistaken for each
  // other.
  const cmdtest::RawMessage first = cmdtest::ReadRaw(session.send.far_end);
  ASSERT_TRUE(session.manager.IssueCommand("GetResolution", {}, &returns));
  const cmdtest::RawMessage second = cmdtest::ReadRaw(session.send.far_end);

  const std::string first_text =
      "<QVMsg version=\"1.0\"><Command Name=\"SetAspectRatio\" Return=\"false\">"
      "<Argument Name=\"Index\" Type=\"OT_S32\" Value=\"4\"/></Command></QVMsg>";
  EXPECT_EQ(first.header, cmdtest::HeaderBytes(2, 1, first_text.size()));
  EXPECT_EQ(first.text, first_text);
  const std::string second_text =
      "<QVMsg version=\"1.0\"><Command Name=\"GetResolution\" Return=\"true\"/></QVMsg>";
  // The second text is 74 bytes long, so its header is 00 02 01 00 00 4A: type 2, format 1, a zero
  // byte, then the length in two bytes.
  EXPECT_EQ(second.header, cmdtest::HeaderBytes(2, 1, second_text.size()));
  EXPECT_EQ(second.text, second_text);

  // The return goes back over the connection that carried the command, not over the receive
  // stream.
  cmdtest::SendRaw(session.send.far_end,
                   Message(3, 0,
                           "<QVMsg version=\"1.0\"><Command Name=\"GetResolution\">"
                           "<Return Name=\"Res\" Type=\"OT_S32\" Value=\"10\"/></Command></QVMsg>"));
  const std::vector<Call> returned = returns.WaitForCalls(1);
  ASSERT_EQ(returned.size(), 1u);
  EXPECT_EQ(returned[0].name, "GetResolution");
  EXPECT_EQ(cmdtest::IntOf(returned[0].values, "Res"), 10);
}

TEST(CommandSessionWire, TheReceiverAnswersWithType3Format0) {
  RawPeerSession session;
  RecordingHandler handler(QVObjMap{{"Done", QVObj(true)}});
  session.manager.AddCommandHandler("LinuxSend", &handler);
  cmdtest::SendRaw(session.receive.far_end,
                   Message(2, 1,
                           "<QVMsg version=\"1.0\"><Command Name=\"LinuxSend\" Return=\"true\">"
                           "<Argument Name=\"X\" Type=\"OT_S32\" Value=\"1\"/></Command></QVMsg>"));
  // An answer is written because the command says Return="true". Once it has been read the handler
  // has run, so the checks below need no wait.
  const cmdtest::RawMessage answer = cmdtest::ReadRaw(session.receive.far_end);
  const std::string text =
      "<QVMsg version=\"1.0\"><Command Name=\"LinuxSend\">"
      "<Return Name=\"Done\" Type=\"OT_BLN\" Value=\"true\"/></Command></QVMsg>";
  EXPECT_EQ(answer.header, cmdtest::HeaderBytes(3, 0, text.size()));
  EXPECT_EQ(answer.text, text);
  ASSERT_EQ(handler.Calls().size(), 1u);
  EXPECT_EQ(cmdtest::IntOf(handler.Calls()[0].values, "X"), 1);
}

TEST(CommandSessionWire, TheReceiverStaysInStepPastForeignMessagesAndUndecodableCommands) {
  RawPeerSession session;
  RecordingHandler handler;
  session.manager.AddCommandHandler("Ping", &handler);
  // The foreign message has type 7 and a payload of six bytes. Taken for a header, that payload
  // would announce a command of 40 bytes and swallow the start of what follows.
  const std::string ping =
      "<QVMsg version=\"1.0\"><Command Name=\"Ping\" Return=\"true\"/></QVMsg>";
  // The foreign payload looks like a command header, so a receiver that did
  // not read it would take it for one.
  cmdtest::SendRaw(session.receive.far_end,
                   Message(7, 0, cmdtest::HeaderBytes(2, 1, 40)) +
                       Message(2, 1, "<QVMsg><Command Name=\"Ping\"") + Message(2, 1, ping));
  const cmdtest::RawMessage answer = cmdtest::ReadRaw(session.receive.far_end);
  // The explicit length 2 is needed because the literal starts with a zero byte, where a plain C
  // string would end. If no answer came, the header is empty and the comparison simply fails.
  EXPECT_EQ(answer.header.substr(0, 2), std::string("\x00\x03", 2));
  EXPECT_NE(answer.text.find("Command Name=\"Ping\""), std::string::npos);
  // The cut command also names Ping, so a count of one shows that it never reached the handler.
  EXPECT_EQ(handler.Calls().size(), 1u);
}

TEST(CommandSessionWire, FailedReturnsReachTheHandlerAsErrorCodes) {
  struct Case {
    const char* what;
    std::string reply;  // then the peer closes
    int32_t code;
  };
  // Code 6 is for a message that arrived whole but cannot be decoded, code 2 for a stream that
  // ended first. The last case announces 50 bytes and delivers 7 before the close.
  const Case cases[] = {
      {"undecodable return", Message(3, 0, "<QVMsg><Command Name="), 6},
      {"closed before a return", "", 2},
      {"return cut short", cmdtest::HeaderBytes(3, 0, 50) + "<QVMsg>", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawPeerSession session;
    RecordingHandler returns;
    ASSERT_TRUE(session.manager.IssueCommand("GetResolution", {}, &returns));
    // Reading the command first makes sure it has gone out, so the close strikes the wait for the
    // return and not the sending.
    ASSERT_FALSE(cmdtest::ReadRaw(session.send.far_end).header.empty());
    if (!c.reply.empty()) cmdtest::SendRaw(session.send.far_end, c.reply);
    session.send.far_end->Close();
    const std::vector<Call> returned = returns.WaitForCalls(1);
    ASSERT_EQ(returned.size(), 1u);
    // A failure found on the issuing side carries no command name, unlike the peer's ErrorCode 5
    // answer, which does.
    EXPECT_EQ(returned[0].name, "");
    EXPECT_EQ(returned[0].values.size(), 1u);
    EXPECT_EQ(cmdtest::IntOf(returned[0].values, "ErrorCode"), c.code);
  }
}

TEST(CommandSessionWire, RemoveChannelsEndsACommandAwaitingItsReturnWithErrorCode2) {
  // Held by pointer so that the session can be destroyed while the recorder is still alive to
  // catch a second report.
  auto session = std::make_unique<RawPeerSession>();
  RecordingHandler returns;
  ASSERT_TRUE(session->manager.IssueCommand("GetResolution", {}, &returns));
  ASSERT_FALSE(cmdtest::ReadRaw(session->send.far_end).header.empty());
  session->manager.RemoveChannels(nullptr);
  // RemoveChannels has waited for the executor, so its report is in.
  const std::vector<Call> returned = returns.Calls();
  ASSERT_EQ(returned.size(), 1u);
  EXPECT_EQ(cmdtest::IntOf(returned[0].values, "ErrorCode"), 2);
  // A refused command is told by the return value alone; the handler must not hear of it, as the
  // final count confirms.
  EXPECT_FALSE(session->manager.IssueCommand("GetResolution", {}, &returns));
  session.reset();
  EXPECT_EQ(returns.Calls().size(), 1u);
}

TEST(CommandSessionWire, AStreamThatFailsInsideAMessageIsReportedToTheListeners) {
  RawPeerSession session;
  RecordingHandler listener;
  CommandService* service = session.manager.GetCommandService(&session.hub);
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->AddListener(&listener));
  // Adding the same listener twice is refused, so one failure gives one report.
  EXPECT_FALSE(service->AddListener(&listener));
  // The header promises 100 bytes and only 7 follow, so the close falls inside a message and not
  // between two.
  cmdtest::SendRaw(session.receive.far_end, cmdtest::HeaderBytes(2, 1, 100) + "<QVMsg>");
  session.receive.far_end->Close();
  const std::vector<Call> reported = listener.WaitForCalls(1);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].name, "");
  EXPECT_EQ(reported[0].status, CommandReceiver::kStatusStreamFailed);
}

// A stop closes the session's streams before it tells the receiver: the
// close alone ends the receiver, whether it comes before the receiver's
// first read or wakes it from one, with neither a time-out nor a stream
// failure told; the receiver never reads the closed stream again.
TEST(CommandSessionWire, AClosedReceiveStreamEndsTheReceiverAtOnce) {
  // Created before the session so that it catches the receiver's earliest lines, and destroyed
  // after it.
  LogCapture log;
  RawPeerSession session;
  // This closes the manager's own end, where the other tests close the peer's.
  session.receive.near_end->Close();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cmdtest::kWaitMs);
  while (!log.Contains("Command Receiver WorkDone!") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(log.Contains("Command Receiver WorkDone!"));
  EXPECT_FALSE(log.Contains("Wait Command msg timeout"));
  EXPECT_FALSE(log.Contains("Command received error!"));
}

TEST(CommandSessionSetup, CommandsNeedASendStreamAndTheReceiverBothStreams) {
  CommandManager manager;
  manager.Init();
  RecordingHandler returns;
  EXPECT_FALSE(manager.IssueCommand("GetResolution", {}, &returns));
  EXPECT_FALSE(manager.AddChannels(nullptr));
  EXPECT_EQ(manager.GetCommandService(nullptr), nullptr);

  cmdtest::StreamPair send;
  cmdtest::PairHub send_only;
  send_only.Add(QVStreamType_CommandSend, send.near_end);
  // False does not mean that nothing was set up: with only a send stream, commands can still be
  // issued, and the channels must still be removed.
  EXPECT_FALSE(manager.AddChannels(&send_only));
  EXPECT_TRUE(manager.CanSendCommand());
  EXPECT_FALSE(manager.CanReceiveCommand());
  EXPECT_EQ(manager.GetCommandService(&send_only), nullptr);
  ASSERT_TRUE(manager.IssueCommand("SetResolution", {{"Index", QVObj(int32_t{2})}}, nullptr));
  EXPECT_NE(cmdtest::ReadRaw(send.far_end).text.find("SetResolution"), std::string::npos);
  manager.RemoveChannels(&send_only);
  EXPECT_FALSE(manager.CanSendCommand());
  // The recorder was passed only to the command refused at the start, so it must have heard
  // nothing.
  EXPECT_TRUE(returns.Calls().empty());
}

}  // namespace
