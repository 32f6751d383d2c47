// Both command roads against the receiver emulator on loopback: the
// receiver commands as authorised commands, a wrong login code, and a
// session's command streams in both directions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/LanDomain/QVLanChannelSetup.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/LanDomain/QVLanStreamHub.h"
#include "QVPlayer/QVStreamType.h"
#include "tests/QVPlayer/commands/CommandTestSupport.h"
#include "tests/support/LoopbackEmulator.h"

namespace {

using cmdtest::Call;
using cmdtest::RecordingHandler;

constexpr char kLoginCode[] = "4711";
// One mask serves both sides: the emulator is started with it, and the session test requests it
// and compares it with what was opened.
constexpr unsigned kCommandStreams = QVStreamType_CommandReceive | QVStreamType_CommandSend;

// The emulator with the login code and the command streams, and one
// command of its own to send on the session road.
class LoopbackEmulator : public qvtest::LoopbackEmulator {
 public:
  explicit LoopbackEmulator(const std::string& config_json)
      : qvtest::LoopbackEmulator(
            std::string(QV_SOURCE_DIR) + "/tools/receiver-emulator/receiver_emulator.py",
            {"--login-code", kLoginCode, "--stream-mask", std::to_string(kCommandStreams)},
            config_json) {}
};

// Each test gets a fresh emulator, domain and manager, so a resolution set in one test is not seen
// by the next. Members are destroyed in reverse order: the manager goes first, while the domain
// its commands connect through and the emulator still exist.
class CommandRoadsAgainstEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test tries to connect to
    // port 0.
    ASSERT_NE(emulator_.port(), 0) << "the receiver emulator did not start";
    manager_.Init();
  }

  // The record points at the fixture's domain, so it must not be used after the fixture is gone.
  BelongingsRecord Peer(const std::string& login_code) {
    BelongingsRecord peer;
    peer.m_Address = "127.0.0.1";
    peer.m_Port = emulator_.port();
    peer.m_Password = login_code;
    peer.DomainHandle = &domain_;
    return peer;
  }

  // One authorised command and its return.
  Call Authorized(const std::string& login_code, const std::string& name,
                  const QVObjMap& arguments) {
    BelongingsRecord peer = Peer(login_code);
    RecordingHandler returns;
    // This function returns a value, so it cannot use ASSERT, which needs a void function. A
    // failure is recorded and the code runs on.
    EXPECT_TRUE(manager_.IssueAuthorizedCommand(peer, name, arguments, &returns));
    const std::vector<Call> returned = returns.WaitForCalls(1);
    EXPECT_EQ(returned.size(), 1u);
    // When no return came, an empty Call goes back, so the caller's checks on the name fail
    // instead of reading past an empty vector.
    return returned.empty() ? Call{} : returned[0];
  }

  // This is the command the emulator sends to us. The session test expects its X to arrive as 1.
  LoopbackEmulator emulator_{
      R"({"commands_to_sender": [{"name": "LinuxSend", "arguments": {"X": ["OT_S32", 1]},)"
      R"( "return": true}]})"};
  QVLanDomain domain_;
  CommandManager manager_;
};

struct ReceiverCommand {
  const char* name;
  QVObjMap arguments;
  QVObjMap expected;  // entries the reply must hold; no "ErrorCode" in any
};

// The emulator starts at output type 1 (HDMI), resolution 10, aspect ratio 4.
const std::vector<ReceiverCommand>& ReceiverCommands() {
  // The order matters, since the commands act on the emulator's state: the first GetResolution
  // must find 10, and the one after SetResolution must find 5. A new entry that changes the
  // resolution has to respect the reads below it.
  static const std::vector<ReceiverCommand> commands = {
      {"GetResolution", {}, {{"Type", QVObj(int32_t{1})}, {"Res", QVObj(int32_t{10})}}},
      {"GetOutputType", {}, {{"Type", QVObj(int32_t{1})}, {"Res", QVObj(int32_t{10})}}},
      {"SetResolution", {{"Index", QVObj(int32_t{5})}}, {}},
      {"GetResolution", {}, {{"Res", QVObj(int32_t{5})}}},
      {"SetAspectRatio", {{"Index", QVObj(int32_t{2})}}, {}},
      {"CheckLoginCode", {}, {}},
      {"QVS_Command_Cal_Statistics", {{"Cal_Statistics", QVObj(true)}}, {}},
  };
  return commands;
}

TEST_F(CommandRoadsAgainstEmulator, EveryReceiverCommandAsAnAuthorizedCommandGetsItsReply) {
  for (const ReceiverCommand& command : ReceiverCommands()) {
    SCOPED_TRACE(command.name);
    const Call reply = Authorized(kLoginCode, command.name, command.arguments);
    EXPECT_EQ(reply.name, command.name);
    EXPECT_EQ(reply.values.count("ErrorCode"), 0u);
    // Entries are compared as integers, so an expected value of another type would need its own
    // comparison. An empty list asks just for the right name and no error.
    for (const auto& entry : command.expected) {
      EXPECT_EQ(cmdtest::IntOf(reply.values, entry.first), entry.second.GetInt()) << entry.first;
    }
  }
  EXPECT_TRUE(emulator_.WaitForEvent("command_received", "\"road\": \"authorised\"",
                                     ReceiverCommands().size()));
  // The reply to this command has no expected values, so the emulator's own record is what shows
  // that the boolean arrived with its type.
  EXPECT_EQ(emulator_.Lines("command_received", "\"Cal_Statistics\": {\"type\": \"OT_BLN\", "
                                                "\"value\": true}").size(),
            1u);
}

TEST_F(CommandRoadsAgainstEmulator, AWrongLoginCodeIsAnsweredWithErrorCode4) {
  for (const char* name : {"CheckLoginCode", "SetResolution"}) {
    SCOPED_TRACE(name);
    // Index 3 differs from the starting resolution of 10, so a SetResolution carried out despite
    // the wrong code would show in the query after the loop.
    const Call reply = Authorized("1234", name, {{"Index", QVObj(int32_t{3})}});
    EXPECT_EQ(reply.name, name);
    EXPECT_EQ(cmdtest::IntOf(reply.values, "ErrorCode"), 4);
  }
  // Nothing changed at the receiver.
  EXPECT_EQ(cmdtest::IntOf(Authorized(kLoginCode, "GetResolution", {}).values, "Res"), 10);
}

TEST_F(CommandRoadsAgainstEmulator, ASessionCarriesCommandsBothWays) {
  RecordingHandler linux_send(QVObjMap{{"Done", QVObj(true)}});
  // The handler is registered before the channels are added, so the emulator's command finds it
  // however early it arrives.
  manager_.AddCommandHandler("LinuxSend", &linux_send);
  unsigned opened = 0;
  std::unique_ptr<QVLanStreamHub> hub(QVLanChannelSetup::SetupChannels(
      std::make_unique<QVLanStreamHub>(), "127.0.0.1", emulator_.port(), kCommandStreams,
      &opened));
  ASSERT_NE(hub, nullptr);
  // The setup can hand back a hub and still report fewer streams, so the whole mask is compared:
  // both directions must be open.
  EXPECT_EQ(opened, kCommandStreams);
  ASSERT_TRUE(manager_.AddChannels(hub.get()));

  // The emulator's command, on the command-receive stream, reached our
  // handler, and our return reached the emulator.
  const std::vector<Call> handled = linux_send.WaitForCalls(1);
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].name, "LinuxSend");
  EXPECT_EQ(cmdtest::IntOf(handled[0].values, "X"), 1);
  EXPECT_TRUE(emulator_.WaitForEvent("command_return_received",
                                     "\"Done\": {\"type\": \"OT_BLN\", \"value\": true}", 1));

  // Our commands, on the command-send stream.
  for (const ReceiverCommand& command : ReceiverCommands()) {
    // The same list runs again on the session road. This test has its own emulator, so the first
    // query finds 10 here too.
    SCOPED_TRACE(command.name);
    RecordingHandler returns;
    ASSERT_TRUE(manager_.IssueCommand(command.name, command.arguments, &returns));
    const std::vector<Call> returned = returns.WaitForCalls(1);
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].name, command.name);
    EXPECT_EQ(returned[0].values.count("ErrorCode"), 0u);
    for (const auto& entry : command.expected) {
      EXPECT_EQ(cmdtest::IntOf(returned[0].values, entry.first), entry.second.GetInt())
          << entry.first;
    }
  }
  RecordingHandler unknown;
  // Issuing succeeds because the command can be sent. That the receiver does not know it comes
  // back later through the handler, as error 5.
  ASSERT_TRUE(manager_.IssueCommand("NoSuchCommand", {}, &unknown));
  ASSERT_EQ(unknown.WaitForCalls(1).size(), 1u);
  EXPECT_EQ(cmdtest::IntOf(unknown.Calls()[0].values, "ErrorCode"), 5);
  // The seven listed commands and the unknown one make eight, as the emulator also records a
  // command it rejects.
  EXPECT_TRUE(emulator_.WaitForEvent("command_received", "\"road\": \"session\"",
                                     ReceiverCommands().size() + 1));
  // The hub is local and is destroyed at the end of this test, before the fixture's manager, so
  // the manager has to let go of its streams first.
  manager_.RemoveChannels(hub.get());
}

}  // namespace
