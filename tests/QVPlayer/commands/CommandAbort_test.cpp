// An authorised command's executor that is aborted before its thread
// connects never begins the connection; one that is not aborted does, on
// the same real LAN domain and loopback listener.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/CommandExecutor.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/QVConnectCancel.h"
#include "tests/QVPlayer/commands/CommandTestSupport.h"

namespace {

using cmdtest::Call;
using cmdtest::RecordingHandler;

TEST(CommandExecutorAbort, AnExecutorAbortedBeforeItConnectsNeverConnects) {
  struct Case {
    const char* what;
    bool aborted;
  };
  for (const Case& c : {Case{"aborted before its start", true}, Case{"not aborted", false}}) {
    SCOPED_TRACE(c.what);
    QVLanDomain domain;
    cmdtest::AuthListener listener;
    CommandManager manager;
    manager.Init();
    BelongingsRecord peer;
    peer.m_Address = "127.0.0.1";
    peer.m_Port = listener.port();
    peer.DomainHandle = &domain;
    int opener_calls = 0;
    auto open_channel = [&](QVConnectCancel& cancel) {
      ++opener_calls;
      return domain.GetPeerCommandChannel(peer, cancel);
    };
    RecordingHandler returns;
    auto executor = std::make_unique<CommandExecutor>(&manager, open_channel, &returns,
                                                      std::vector<uint8_t>{'<', '/', '>'});
    // Nobody waits for the connection, so its failure reaches the handler.
    executor->channel_gate()->Wait(0);
    if (c.aborted) executor->Abort();
    ASSERT_TRUE(executor->Start());

    if (!c.aborted) {
      // Dropping the connection ends the executor's wait for a return.
      ASSERT_NE(listener.Accept(), nullptr);
    }
    const std::vector<Call> returned = returns.WaitForCalls(1);
    executor.reset();  // joins the thread

    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(cmdtest::IntOf(returned[0].values, "ErrorCode"), CommandManager::kErrorNotTransferred);
    EXPECT_EQ(opener_calls, c.aborted ? 0 : 1);
    // A connect completes its handshake before it returns, so a connection
    // made by the finished thread would be waiting here.
    EXPECT_FALSE(listener.HasWaitingConnection());
  }
}

TEST(CommandExecutorAbort, ACancelledCommandChannelIsNeverConnected) {
  QVLanDomain domain;
  cmdtest::AuthListener listener;
  BelongingsRecord peer;
  peer.m_Address = "127.0.0.1";
  peer.m_Port = listener.port();
  QVConnectCancel cancel;
  cancel.Cancel();
  EXPECT_EQ(domain.GetPeerCommandChannel(peer, cancel), nullptr);
  EXPECT_FALSE(listener.HasWaitingConnection());
}

}  // namespace
