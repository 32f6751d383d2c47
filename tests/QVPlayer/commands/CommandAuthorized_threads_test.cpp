// Authorised commands issued from several threads at once: each goes on a
// connection of its own and each caller gets the return of its own command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "tests/QVPlayer/commands/CommandTestSupport.h"

namespace {

using cmdtest::Call;
using cmdtest::RecordingHandler;

constexpr int kThreads = 4;
constexpr int kCommandsPerThread = 2;
// 4 threads with 2 commands each make 8, which is also the number of connections the server thread
// accepts before it ends.
constexpr int kCommands = kThreads * kCommandsPerThread;

// Takes the text between the marker and the next quote, so <Command Name="Cmd3" Return="true"
// gives Cmd3. Text without the marker gives an empty name.
std::string CommandName(const std::string& text) {
  const std::string marker = "<Command Name=\"";
  const size_t start = text.find(marker);
  if (start == std::string::npos) return std::string();
  const size_t begin = start + marker.size();
  return text.substr(begin, text.find('"', begin) - begin);
}

// Answers each connection's command with its own name under "Echo".
void ServeConnections(cmdtest::AuthListener* listener, int count) {
  // Connections are served one after another in the order they arrive, which need not be the order
  // of the indexes. The reply is therefore built from the name read on that same connection.
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<QVLanStream> connection = listener->Accept();
    // A fatal assertion returns from this function, which ends the server thread, so the join in
    // the test still completes.
    ASSERT_NE(connection, nullptr);
    const std::string name = CommandName(cmdtest::ReadRaw(connection.get()).text);
    cmdtest::SendRaw(connection.get(),
                     cmdtest::Message(3, 0,
                                      "<QVMsg version=\"1.0\"><Command Name=\"" + name +
                                          "\"><Return Name=\"Echo\" Type=\"OT_STR\" Value=\"" +
                                          name + "\"/></Command></QVMsg>"));
  }
}

TEST(AuthorizedCommandThreads, EachCallerGetsTheReturnOfItsOwnCommand) {
  QVLanDomain domain;
  cmdtest::AuthListener listener;
  CommandManager manager;
  manager.Init();
  std::thread server(ServeConnections, &listener, kCommands);

  std::vector<std::unique_ptr<RecordingHandler>> handlers;
  // All handlers exist before the first issuer starts, so the vector never grows while threads
  // read from it.
  for (int i = 0; i < kCommands; ++i) handlers.push_back(std::make_unique<RecordingHandler>());
  // Holds int rather than bool because std::vector<bool> packs its elements into shared bits, and
  // threads writing neighbouring entries would then race.
  std::vector<int> issued(kCommands, 0);
  std::vector<std::thread> issuers;
  for (int t = 0; t < kThreads; ++t) {
    issuers.emplace_back([&, t] {
      for (int c = 0; c < kCommandsPerThread; ++c) {
        // Each thread owns its own range of indexes: thread 2 with c = 1 gets 2 * 2 + 1 = 5 and
        // issues Cmd5.
        const int index = t * kCommandsPerThread + c;
        BelongingsRecord peer;
        peer.m_Address = "127.0.0.1";
        peer.m_Port = listener.port();
        peer.m_Password = "4711";
        peer.DomainHandle = &domain;
        issued[index] = manager.IssueAuthorizedCommand(peer, "Cmd" + std::to_string(index), {},
                                                       handlers[index].get());
      }
    });
  }
  for (std::thread& issuer : issuers) issuer.join();
  server.join();

  for (int index = 0; index < kCommands; ++index) {
    SCOPED_TRACE("command " + std::to_string(index));
    EXPECT_TRUE(issued[index]);
    const std::vector<Call> returned = handlers[index]->WaitForCalls(1);
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].name, "Cmd" + std::to_string(index));
    // A return delivered to the wrong caller would carry another index here.
    EXPECT_EQ(cmdtest::TextOf(returned[0].values, "Echo"), "Cmd" + std::to_string(index));
  }
}

}  // namespace
