/*
 * Drives QVSocketManager with real loopback sockets and checks which events its loop delivers,
 * when a wait ends, and how signals reach a handler. Connects and closes are started by a call but
 * reported only while the loop runs, so tests act first and then pump until a recorder has counted
 * the event. The base fixture compares open descriptors before and after each test, so every
 * socket has to be gone by the end.
 */
#include "common/QVSocket/QVSocketManager.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string>

#include "common/QVSocket/QVAsyncSocket.h"
#include "common/QVSocket/QVPosixSignalHandler.h"
#include "tests/common/QVSocket/LogCapture.h"
#include "tests/common/QVSocket/LoopbackSocketTest.h"
#include "tests/common/QVSocket/SocketEventRecorder.h"

namespace {

using talk_base::Socket;
using talk_base::SocketAddress;

class QVSocketManagerTest : public LoopbackSocketTest {
 protected:
  // An asynchronous listener on an ephemeral loopback port.
  std::unique_ptr<QVAsyncSocket> MakeAsyncListener() {
    // The returned pointer owns the socket, and the caller learns the chosen port from
    // GetLocalAddress.
    std::unique_ptr<QVAsyncSocket> listener(manager_.CreateAsyncSocket(SOCK_STREAM));
    EXPECT_NE(listener, nullptr);
    EXPECT_EQ(listener->Bind(Loopback()), 0);
    EXPECT_EQ(listener->Listen(5), 0);
    return listener;
  }
};

TEST_F(QVSocketManagerTest, AcceptConnectReadWriteAndCloseArriveThroughWait) {
  std::unique_ptr<QVAsyncSocket> listener = MakeAsyncListener();
  SocketEventRecorder listener_events(listener.get());
  std::unique_ptr<QVAsyncSocket> client(manager_.CreateAsyncSocket(SOCK_STREAM));
  SocketEventRecorder client_events(client.get());

  // A result of 0 means only that the connect has begun; success is reported later as a connect
  // event.
  ASSERT_EQ(client->Connect(listener->GetLocalAddress()), 0);
  // A waiting connection shows up as a read event on the listener. The two events may come in
  // either order, so the pump waits for both.
  ASSERT_TRUE(PumpUntil([&] { return client_events.connects > 0 && listener_events.reads > 0; }));
  EXPECT_EQ(client->GetState(), Socket::CS_CONNECTED);
  EXPECT_EQ(client_events.closes, 0);

  SocketAddress peer;
  std::unique_ptr<talk_base::AsyncSocket> server(listener->Accept(&peer));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(peer, client->GetLocalAddress());
  SocketEventRecorder server_events(server.get());
  ASSERT_TRUE(PumpUntil([&] { return server_events.writes > 0; }))
      << "a fresh connection is writable";

  ASSERT_EQ(server->Send("data", 4), 4);
  ASSERT_TRUE(PumpUntil([&] { return client_events.reads > 0; }));
  char buffer[8] = {};
  ASSERT_EQ(client->Recv(buffer, sizeof(buffer)), 4);
  EXPECT_EQ(std::string(buffer, 4), "data");

  // Destroying the server socket closes its end, which the client then learns through the loop as
  // a close event.
  server.reset();
  ASSERT_TRUE(PumpUntil([&] { return client_events.closes > 0; }));
  EXPECT_EQ(client->GetState(), Socket::CS_CLOSED);
}

TEST_F(QVSocketManagerTest, RefusedConnectArrivesAsCloseWithItsError) {
  std::unique_ptr<QVSocket> refusing = MakeRefusingPort();
  std::unique_ptr<QVAsyncSocket> client(manager_.CreateAsyncSocket(SOCK_STREAM));
  SocketEventRecorder events(client.get());
  // The call itself succeeds even though nobody listens. The refusal arrives later as a close
  // event carrying ECONNREFUSED, with no connect event before it.
  ASSERT_EQ(client->Connect(refusing->GetLocalAddress()), 0);
  ASSERT_TRUE(PumpUntil([&] { return events.closes > 0; }));
  EXPECT_EQ(events.close_error, ECONNREFUSED);
  EXPECT_EQ(events.connects, 0);
  EXPECT_EQ(client->GetState(), Socket::CS_CLOSED);
}

TEST_F(QVSocketManagerTest, EndOfStreamIsFollowedByTheCloseEvent) {
  std::unique_ptr<QVAsyncSocket> listener = MakeAsyncListener();
  std::unique_ptr<QVSocket> peer(manager_.CreateSocket(SOCK_STREAM));
  ASSERT_EQ(peer->Connect(listener->GetLocalAddress()), 0);
  // Waits on this one socket without running the manager's loop, so Accept can follow at once.
  ASSERT_EQ(listener->WaitEvents(talk_base::DE_ACCEPT, 5, 0), QVSocket::kWaitReady);
  std::unique_ptr<talk_base::AsyncSocket> server(listener->Accept(nullptr));
  ASSERT_NE(server, nullptr);
  SocketEventRecorder events(server.get());
  peer.reset();
  // Accept returns the base type, while WaitEvents belongs to QVSocket, hence the cast.
  ASSERT_EQ(static_cast<QVSocket*>(server.get())->WaitEvents(talk_base::DE_READ, 5, 0),
            QVSocket::kWaitReady);
  char buffer[4];
  // The end of the stream is reported as -1 with EPIPE, not as the 0 that a plain recv would
  // return. The close event still has to come from the loop afterwards.
  EXPECT_EQ(server->Recv(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(server->GetError(), EPIPE);
  EXPECT_TRUE(PumpUntil([&] { return events.closes > 0; }));
}

TEST_F(QVSocketManagerTest, WaitReportsTimeOutAndWakeUp) {
  EXPECT_EQ(manager_.WaitUntilWoken(50, true), QVSocketManager::kWaitTimedOut);
  EXPECT_TRUE(manager_.Wait(50, true));
  // A wake-up sent before the wait is remembered, and two of them count as one: the next wait
  // returns woken at once and the one after it times out.
  manager_.WakeUp();
  manager_.WakeUp();
  EXPECT_EQ(manager_.WaitUntilWoken(10000, true), QVSocketManager::kWaitWoken);
  EXPECT_EQ(manager_.WaitUntilWoken(50, true), QVSocketManager::kWaitTimedOut)
      << "the wake-up was used up";
  manager_.WakeUp();
  // A wait of -1 has no time limit, so without the WakeUp just before it this line would hang.
  EXPECT_TRUE(manager_.Wait(-1, true));
}

TEST_F(QVSocketManagerTest, WaitWithoutIoLeavesReadySocketsAlone) {
  Connection connection = Connect();
  SocketEventRecorder events(connection.server.get());
  ASSERT_EQ(connection.client->Send("x", 1), 1);

  // With false as second argument, the wait reacts to wake-ups but leaves sockets alone, although
  // the server socket already has a byte to read.
  EXPECT_EQ(manager_.WaitUntilWoken(50, false), QVSocketManager::kWaitTimedOut);
  manager_.WakeUp();
  EXPECT_TRUE(manager_.Wait(-1, false));
  EXPECT_EQ(events.reads, 0);
  EXPECT_EQ(events.writes, 0);

  // The byte was passed over, not lost: the first waits that handle sockets still report it.
  EXPECT_TRUE(PumpUntil([&] { return events.reads > 0; }));
}

TEST_F(QVSocketManagerTest, HostNamesAreResolvedBeforeConnecting) {
  std::unique_ptr<QVAsyncSocket> listener = MakeAsyncListener();
  SocketEventRecorder listener_events(listener.get());
  std::unique_ptr<QVAsyncSocket> client(manager_.CreateAsyncSocket(SOCK_STREAM));
  SocketEventRecorder client_events(client.get());
  LogCapture log;

  ASSERT_EQ(client->Connect(SocketAddress("localhost", listener->GetLocalAddress().port())), 0);
  EXPECT_EQ(client->GetState(), Socket::CS_CONNECTING);
  EXPECT_TRUE(log.Contains("Resolving addr in QVSocket::Connect")) << log.Text();
  // While the name is being resolved the socket counts as connecting, so a second connect is
  // refused with EALREADY and the first goes on undisturbed.
  EXPECT_EQ(client->Connect(SocketAddress("localhost", 1)), -1);
  EXPECT_EQ(client->GetError(), EALREADY);

  ASSERT_TRUE(PumpUntil([&] { return client_events.connects > 0 && listener_events.reads > 0; }));
  EXPECT_EQ(client_events.closes, 0);
  EXPECT_EQ(client->GetState(), Socket::CS_CONNECTED);
  std::unique_ptr<talk_base::AsyncSocket> server(listener->Accept(nullptr));
  EXPECT_NE(server, nullptr);
}

// The handler is a plain function with no object to write to, so its result goes through a global.
// It outlives each test and has to be reset before use.
std::atomic<int> g_last_signal{0};
void RecordSignal(int signum) { g_last_signal = signum; }

class PosixSignalTest : public QVSocketManagerTest {
 protected:
  void SetUp() override {
    // Its pipe lives as long as the process.
    QVPosixSignalHandler::Instance();
    // Runs after the signal handler exists, because it takes the list of open descriptors. A pipe
    // opened later would look like one the test left open.
    QVSocketManagerTest::SetUp();
  }
};

TEST_F(PosixSignalTest, HandlerRunsOnTheThreadOfTheLoop) {
  g_last_signal = 0;
  ASSERT_TRUE(manager_.SetPosixSignalHandler(SIGUSR1, &RecordSignal));
  ASSERT_EQ(raise(SIGUSR1), 0);
  // raise returns only after the signal has been delivered to this thread. The value is still 0,
  // so RecordSignal is left for the loop to call.
  EXPECT_EQ(g_last_signal, 0) << "not in signal context";
  EXPECT_TRUE(PumpUntil([] { return g_last_signal == SIGUSR1; }));

  // An ignored signal must neither wake the loop nor reach the earlier handler, so the wait below
  // runs its full 50 ms.
  ASSERT_TRUE(manager_.SetPosixSignalHandler(SIGUSR1, SIG_IGN));
  g_last_signal = 0;
  ASSERT_EQ(raise(SIGUSR1), 0);
  EXPECT_EQ(manager_.WaitUntilWoken(50, true), QVSocketManager::kWaitTimedOut);
  EXPECT_EQ(g_last_signal, 0);
  // Signal settings belong to the process, so the default is put back for the tests that follow.
  EXPECT_TRUE(manager_.SetPosixSignalHandler(SIGUSR1, SIG_DFL));
}

TEST_F(PosixSignalTest, ImpossibleSignalIsRefused) {
  LogCapture log;
  // The system lets no process catch SIGKILL, so sigaction fails, and the manager returns false
  // and logs it.
  EXPECT_FALSE(manager_.SetPosixSignalHandler(SIGKILL, &RecordSignal));
  EXPECT_TRUE(log.Contains("Couldn't set sigaction")) << log.Text();
}

}  // namespace
