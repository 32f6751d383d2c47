/*
 * Checks QVSocket, QVAsyncSocket and QVSocketDescriptor against real kernel sockets. Most tests
 * take sockets from manager_ or the helpers of LoopbackSocketTest, join two ends over loopback,
 * and check the returned value together with GetError, since a bare -1 does not say why a call
 * failed. Waits are judged by which result they give: ready, timed out or failed.
 * HighDescriptorTest repeats waiting and reading on descriptors from 1500 up, and the last test
 * drives the descriptor's use count by itself.
 */
#include "common/QVSocket/QVSocket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "common/QVSocket/QVAsyncSocket.h"
#include "common/QVSocket/QVSocketDescriptor.h"
#include "common/QVSocket/QVSocketManager.h"
#include "tests/common/QVSocket/LogCapture.h"
#include "tests/common/QVSocket/LoopbackSocketTest.h"

namespace {

using talk_base::DE_ACCEPT;
using talk_base::DE_CONNECT;
using talk_base::DE_READ;
using talk_base::DE_WRITE;
using talk_base::Socket;
using talk_base::SocketAddress;

// Goes in the microseconds argument beside 0 seconds, so each wait that is meant to time out costs
// 50 ms.
constexpr int kShortWaitUs = 50000;

class QVSocketTest : public LoopbackSocketTest {};

TEST_F(QVSocketTest, WaitEventsReportsAcceptReadAndWriteReadiness) {
  std::unique_ptr<QVSocket> listener = MakeListener();
  EXPECT_EQ(listener->WaitEvents(DE_ACCEPT, 0, kShortWaitUs), QVSocket::kWaitTimedOut);

  std::unique_ptr<QVSocket> client(manager_.CreateSocket(SOCK_STREAM));
  // The kernel completes the handshake from the listener's backlog, so a blocking Connect returns
  // connected before Accept has been called.
  ASSERT_EQ(client->Connect(listener->GetLocalAddress()), 0);
  EXPECT_EQ(client->GetState(), Socket::CS_CONNECTED);
  EXPECT_EQ(listener->WaitEnabledEvents(5, 0), QVSocket::kWaitReady);
  std::unique_ptr<talk_base::AsyncSocket> server(listener->Accept(nullptr));
  ASSERT_NE(server, nullptr);

  // The send buffer of a new connection is empty, so writing is possible at once, while reading
  // has to wait for the peer's first bytes.
  EXPECT_EQ(client->WaitEvents(DE_WRITE, 5, 0), QVSocket::kWaitReady);
  EXPECT_EQ(client->WaitEvents(DE_READ, 0, kShortWaitUs), QVSocket::kWaitTimedOut);
  ASSERT_EQ(server->Send("hello", 5), 5);
  EXPECT_EQ(client->WaitEvents(DE_READ, 5, 0), QVSocket::kWaitReady);
  char buffer[16] = {};
  ASSERT_EQ(client->Recv(buffer, sizeof(buffer)), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
}

TEST_F(QVSocketTest, RefusedConnectIsAFailure) {
  // Stays in scope to the end, so that no other socket can take the port while both connects are
  // tried.
  std::unique_ptr<QVSocket> refusing = MakeRefusingPort();
  const SocketAddress target = refusing->GetLocalAddress();

  std::unique_ptr<QVSocket> blocking(manager_.CreateSocket(SOCK_STREAM));
  EXPECT_EQ(blocking->Connect(target), -1);
  EXPECT_EQ(blocking->GetError(), ECONNREFUSED);
  EXPECT_NE(blocking->GetState(), Socket::CS_CONNECTED);

  // Non-blocking: the connect starts, and the wait reports its failure.
  std::unique_ptr<QVAsyncSocket> async(manager_.CreateAsyncSocket(SOCK_STREAM));
  // Returning 0 does not mean connected here: the connect may still be under way, and only the
  // state tells the two apart.
  ASSERT_EQ(async->Connect(target), 0);
  EXPECT_EQ(async->GetState(), Socket::CS_CONNECTING);
  EXPECT_EQ(async->WaitEvents(DE_CONNECT, 5, 0), QVSocket::kWaitFailed);
  EXPECT_EQ(async->GetError(), ECONNREFUSED);
}

TEST_F(QVSocketTest, WaitWithoutDescriptorFailsAtOnce) {
  QVSocket socket(&manager_);
  EXPECT_EQ(socket.GetState(), Socket::CS_CLOSED);
  EXPECT_EQ(socket.WaitEvents(DE_READ, -1, 0), QVSocket::kWaitFailed);
}

// Close signals the socket's wake-up pipe; a socket made again must not find
// it still signalled.
TEST_F(QVSocketTest, SocketMadeAgainAfterCloseIsNotWoken) {
  QVSocket socket(&manager_);
  // Round 1 is the one that matters: a signal left over from the Close of round 0 would end its
  // first wait early instead of letting it time out.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(socket.Create(SOCK_DGRAM));
    ASSERT_EQ(socket.Bind(Loopback()), 0);
    EXPECT_EQ(socket.WaitEvents(DE_READ, 0, kShortWaitUs), QVSocket::kWaitTimedOut) << round;
    EXPECT_EQ(socket.Close(), 0);
    // With the descriptor gone the wait has to fail; the signal from Close must not be what ends
    // it.
    EXPECT_EQ(socket.WaitEvents(DE_READ, 0, kShortWaitUs), QVSocket::kWaitFailed);
  }
}

TEST_F(QVSocketTest, PeerThatDoesNotReadGivesTheWriteTimeOut) {
  Connection connection = Connect();
  // Small buffers at both ends fill after a few chunks, which keeps the test short.
  ASSERT_EQ(connection.client->SetOption(Socket::OPT_RCVBUF, 4096), 0);
  auto* sender = static_cast<QVSocket*>(connection.server.get());  // non-blocking
  ASSERT_EQ(sender->SetOption(Socket::OPT_SNDBUF, 4096), 0);
  const std::vector<char> chunk(16384, 'x');
  // The kernel moves data on to the peer's buffer for a while, so the
  // sender becomes writable again until both buffers are full.
  int waited = QVSocket::kWaitReady;
  // The cap of 1000 rounds keeps the loop finite; if the sender were still writable by then, the
  // check after the loop would fail.
  for (int round = 0; round < 1000 && waited == QVSocket::kWaitReady; ++round) {
    while (sender->Send(chunk.data(), chunk.size()) > 0) {
    }
    // Tells a full buffer from a broken connection: Send also returns a non-positive value for a
    // real error, and then waiting for room would prove nothing.
    ASSERT_TRUE(sender->IsBlocking()) << sender->GetError();
    waited = sender->WaitEvents(DE_WRITE, 0, 100000);
  }
  EXPECT_EQ(waited, QVSocket::kWaitTimedOut);
}

TEST_F(QVSocketTest, EndOfStreamGivesEpipeAndSendsRaiseNoSignal) {
  Connection connection = Connect();
  // Destroying the server end closes it with nothing sent, so the client finds the end of the
  // stream at its first read.
  connection.server.reset();
  LogCapture log;
  char buffer[8];
  // The system's recv returns 0 at the end of a stream; this Recv returns -1 with EPIPE, so
  // callers cannot detect the end by testing for 0.
  EXPECT_EQ(connection.client->Recv(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(connection.client->GetError(), EPIPE);
  EXPECT_TRUE(log.Contains("EOF from socket; deferring close event")) << log.Text();

  // Without MSG_NOSIGNAL the default SIGPIPE action would end the process.
  auto* previous = std::signal(SIGPIPE, SIG_DFL);
  int sent = 0;
  // The first send can still succeed, because the kernel accepts the byte before the closed peer
  // answers with a reset. A later one fails, hence the loop.
  for (int i = 0; i < 100 && sent >= 0; ++i) sent = connection.client->Send("x", 1);
  // Signal actions belong to the whole process, so the earlier one is put back before the checks.
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(sent, -1);
  EXPECT_TRUE(connection.client->GetError() == EPIPE || connection.client->GetError() == ECONNRESET)
      << connection.client->GetError();
}

TEST_F(QVSocketTest, RecvFailuresAreLoggedUnlessBlocking) {
  Connection connection = Connect();
  LogCapture log;
  char buffer[8];
  EXPECT_EQ(connection.server->Recv(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(connection.server->GetError(), EAGAIN);
  // Has to come before the next Recv, whose error is logged into the same capture.
  EXPECT_EQ(log.Text(), "");

  std::unique_ptr<QVSocket> unconnected(manager_.CreateSocket(SOCK_STREAM));
  EXPECT_EQ(unconnected->Recv(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(unconnected->GetError(), ENOTCONN);
  EXPECT_TRUE(log.Contains("Recv: Error = " + std::to_string(ENOTCONN))) << log.Text();
}

// One row sets `option` to `value` through the socket class and names the level and option under
// which the kernel must then show it.
struct OptionCase {
  Socket::Option option;
  int value;
  int level;
  int name;
  bool kernel_may_raise;  // buffer sizes are doubled by the kernel
};

TEST_F(QVSocketTest, OptionsMapToTheirSocketLevelsAndNames) {
  const OptionCase cases[] = {
      {Socket::OPT_RCVBUF, 65536, SOL_SOCKET, SO_RCVBUF, true},
      {Socket::OPT_SNDBUF, 65536, SOL_SOCKET, SO_SNDBUF, true},
      {Socket::OPT_NODELAY, 1, IPPROTO_TCP, TCP_NODELAY, false},
      {Socket::OPT_BROADCAST, 1, SOL_SOCKET, SO_BROADCAST, false},
      {Socket::OPT_KEEPALIVE, 1, SOL_SOCKET, SO_KEEPALIVE, false},
      {Socket::OPT_KEEPIDLE, 42, IPPROTO_TCP, TCP_KEEPIDLE, false},
      {Socket::OPT_REUSEADDR, 1, SOL_SOCKET, SO_REUSEADDR, false},
      {Socket::OPT_KEEPINTVL, 7, IPPROTO_TCP, TCP_KEEPINTVL, false},
      {Socket::OPT_KEEPCNT, 3, IPPROTO_TCP, TCP_KEEPCNT, false},
      {Socket::OPT_USER_TIMEOUT, 20000, IPPROTO_TCP, TCP_USER_TIMEOUT, false},
  };
  // Has to be a stream socket, as half of the rows are TCP options.
  std::unique_ptr<QVAsyncSocket> socket(manager_.CreateAsyncSocket(SOCK_STREAM));
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.option);
    ASSERT_EQ(socket->SetOption(c.option, c.value), 0);
    int raw = 0;
    socklen_t length = sizeof(raw);
    // Asks the kernel directly: if SetOption and GetOption shared the same wrong mapping, a check
    // through GetOption alone would still pass.
    ASSERT_EQ(::getsockopt(socket->GetDescriptor(), c.level, c.name, &raw, &length), 0);
    if (c.kernel_may_raise) {
      EXPECT_GE(raw, c.value);
    } else {
      EXPECT_EQ(raw, c.value);
    }
    int read_back = -1;
    EXPECT_EQ(socket->GetOption(c.option, &read_back), 0);
    // Compared with the kernel's value, not the requested one: a buffer request of 65536 may come
    // back as 131072, and GetOption must report that.
    EXPECT_EQ(read_back, raw);
  }
}

TEST_F(QVSocketTest, UnsupportedOptionsFailAndOnlyDontFragmentSaysSo) {
  std::unique_ptr<QVSocket> socket(manager_.CreateSocket(SOCK_STREAM));
  LogCapture log;
  int value = 0;
  EXPECT_EQ(socket->SetOption(static_cast<Socket::Option>(4), 1), -1);
  EXPECT_EQ(socket->GetOption(static_cast<Socket::Option>(4), &value), -1);
  // Checked before the OPT_DONTFRAGMENT call, which does write to this log.
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(socket->SetOption(Socket::OPT_DONTFRAGMENT, 1), -1);
  EXPECT_TRUE(log.Contains("Socket::OPT_DONTFRAGMENT not supported.")) << log.Text();
}

TEST_F(QVSocketTest, AddressesAndMtuOfConnectedAndUnconnectedSockets) {
  Connection connection = Connect();
  EXPECT_EQ(connection.client->GetLocalAddress(), connection.server->GetRemoteAddress());
  EXPECT_EQ(connection.client->GetRemoteAddress(), connection.server->GetLocalAddress());
  uint16_t mtu = 0;
  // Being connected is not enough for an estimate here. Linux gives its loopback interface an MTU
  // of 65536 by default, one more than a uint16_t can hold.
  EXPECT_EQ(connection.client->EstimateMTU(&mtu), -1);
  EXPECT_EQ(connection.client->GetError(), EINVAL);

  std::unique_ptr<QVSocket> unconnected(manager_.CreateSocket(SOCK_STREAM));
  LogCapture log;
  EXPECT_TRUE(unconnected->GetRemoteAddress().IsNil());
  EXPECT_TRUE(log.Contains("GetRemoteAddress: unable to get remote addr, socket=")) << log.Text();
  EXPECT_EQ(unconnected->EstimateMTU(&mtu), -1);
  EXPECT_EQ(unconnected->GetError(), ENOTCONN);
}

TEST_F(QVSocketTest, DatagramsCarryTheirSenderAddress) {
  std::unique_ptr<QVSocket> receiver(manager_.CreateSocket(SOCK_DGRAM));
  std::unique_ptr<QVSocket> sender(manager_.CreateSocket(SOCK_DGRAM));
  ASSERT_EQ(receiver->Bind(Loopback()), 0);
  // Binding to the loopback address gives the sender a definite local address to compare with
  // `from`; unbound, it would report the wildcard address.
  ASSERT_EQ(sender->Bind(Loopback()), 0);
  ASSERT_EQ(sender->SendTo("ping", 4, receiver->GetLocalAddress()), 4);
  // Bounds the test: without this wait, a lost datagram would leave the blocking RecvFrom hanging.
  ASSERT_EQ(receiver->WaitEnabledEvents(5, 0), QVSocket::kWaitReady);
  char buffer[8] = {};
  SocketAddress from;
  ASSERT_EQ(receiver->RecvFrom(buffer, sizeof(buffer), &from), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  EXPECT_EQ(from, sender->GetLocalAddress());
}

// Raises the soft descriptor limit for the test and puts it back.
class HighDescriptorTest : public LoopbackSocketTest {
 protected:
  // Lies above the 1024 descriptors that an fd_set holds and below the soft limit of 2048 set in
  // SetUp; fcntl refuses a minimum at or above that limit.
  static constexpr int kFirstHighDescriptor = 1500;

  void SetUp() override {
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
    // The soft limit cannot go above the hard one, so with less room than this the tests are
    // skipped rather than failed.
    if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max < 2048) {
      GTEST_SKIP() << "the hard descriptor limit is below 2048";
    }
    rlimit raised = saved_;
    raised.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    LoopbackSocketTest::SetUp();
  }
  void TearDown() override {
    LoopbackSocketTest::TearDown();
    // The limit applies to the whole process and would otherwise carry over into later tests.
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

  // The accepted end of a new connection, moved to a descriptor above 1024.
  int AcceptAboveSelectLimit(std::unique_ptr<QVSocket>* client) {
    std::unique_ptr<QVSocket> listener = MakeListener();
    client->reset(manager_.CreateSocket(SOCK_STREAM));
    EXPECT_EQ((*client)->Connect(listener->GetLocalAddress()), 0);
    std::unique_ptr<talk_base::AsyncSocket> accepted(listener->Accept(nullptr));
    const int low = static_cast<QVAsyncSocket*>(accepted.get())->GetDescriptor();
    // Gives the lowest free descriptor from 1500 up, or -1, which the callers check. The duplicate
    // keeps the connection open when `accepted` closes the low one on return, and the caller has
    // to take ownership of it.
    return ::fcntl(low, F_DUPFD_CLOEXEC, kFirstHighDescriptor);
  }

  rlimit saved_{};
};

TEST_F(HighDescriptorTest, SingleSocketWaitsWorkAbove1024) {
  std::unique_ptr<QVSocket> client;
  const int high = AcceptAboveSelectLimit(&client);
  ASSERT_GE(high, kFirstHighDescriptor);
  QVSocket server(&manager_, high);
  EXPECT_EQ(server.WaitEvents(DE_READ, 0, kShortWaitUs), QVSocket::kWaitTimedOut);
  ASSERT_EQ(client->Send("abc", 3), 3);
  EXPECT_EQ(server.WaitEvents(DE_READ, 5, 0), QVSocket::kWaitReady);
  char buffer[4] = {};
  EXPECT_EQ(server.Recv(buffer, sizeof(buffer)), 3);
}

TEST_F(HighDescriptorTest, ManagerLoopWorksAbove1024) {
  std::unique_ptr<QVSocket> client;
  const int high = AcceptAboveSelectLimit(&client);
  ASSERT_GE(high, kFirstHighDescriptor);
  QVAsyncSocket server(&manager_, high);
  struct Reads : sigslot::has_slots<> {
    void OnRead(talk_base::AsyncSocket*) { ++count; }
    int count = 0;
  } reads;
  server.SignalReadEvent.connect(&reads, &Reads::OnRead);
  ASSERT_EQ(client->Send("abc", 3), 3);
  // OnRead leaves the data unread, so the same bytes may be reported more than once; the condition
  // therefore asks for at least one event, not exactly one.
  EXPECT_TRUE(PumpUntil([&] { return reads.count > 0; }));
}

// The last call using a descriptor closes it, not a close made meanwhile.
TEST(QVSocketDescriptorTest, CloseWhileInUseIsLeftToTheLastUser) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  QVSocketDescriptor descriptor;
  descriptor.Adopt(fd);
  ASSERT_EQ(descriptor.Acquire(), fd);
  ASSERT_EQ(descriptor.Acquire(), fd);
  EXPECT_EQ(descriptor.Close(), 0);
  EXPECT_FALSE(descriptor.IsOpen());
  // This failed Acquire counts as a use as well, so it needs its own Release: three calls to
  // Acquire, three to Release.
  EXPECT_EQ(descriptor.Acquire(), -1) << "a call after the close sees no descriptor";
  descriptor.Release();
  descriptor.Release();
  // Two of the three uses have ended, so the kernel must still know the descriptor although Close
  // returned long before.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "still used by one call";
  // The count reaches zero here, and this call does the close that was put off.
  descriptor.Release();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
