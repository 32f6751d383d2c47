/*
 * Exercises one stream against a loopback peer: timed and untimed reads, timed writes,
 * whole-buffer transfers, and the ways a connect can end. Most transfer cases connect a pair, move
 * a known pattern through it and compare bytes, counts and result codes. Reader and writer share
 * one thread, so each case has to order its sends and receives so that neither end waits for a
 * step that comes later. The connect cases also check the stream state and bound the elapsed time.
 */
#include "QVPlayer/LanDomain/QVLanStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/QVPlayer/LanDomain/LanStreamLoopback.h"

using talk_base::SR_BLOCK;
using talk_base::SR_EOS;
using talk_base::SR_ERROR;
using talk_base::SR_SUCCESS;

namespace {

using Clock = std::chrono::steady_clock;

class LanStreamTest : public LanStreamLoopback {};

TEST_F(LanStreamTest, PartialReadTimesOutWithTheCountThenTheRestCompletesTheBuffer) {
  StreamPair pair = ConnectPair();
  const std::string sent = Pattern(100);
  SendFromPeer(pair.peer.get(), sent.substr(0, 60));

  std::vector<char> buffer(100);
  size_t read = 0;
  int error = 0;
  // Only 60 of the 100 bytes were sent, so the wait runs out. The 60 are already in the buffer and
  // must be kept, as the next read continues behind them.
  EXPECT_EQ(pair.stream->ReadWithTimeout(buffer.data(), 100, &read, &error, 0, 300000), SR_BLOCK);
  EXPECT_EQ(read, 60u);

  SendFromPeer(pair.peer.get(), sent.substr(60));
  // The count covers one call, not the running total: this read starts at offset 60, asks for 40
  // and sets the count to 40. The offset and length are computed before the call overwrites it.
  EXPECT_EQ(pair.stream->ReadWithTimeout(buffer.data() + read, 100 - read, &read, &error, 5, 0),
            SR_SUCCESS);
  EXPECT_EQ(read, 40u);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), sent);
}

TEST_F(LanStreamTest, ReadDistinguishesDataNothingYetAndTheEndOfTheStream) {
  StreamPair pair = ConnectPair();
  char buffer[16];
  size_t read = 0;
  int error = 0;
  // The peer is connected but has sent nothing, which must not look like the end of the stream.
  EXPECT_EQ(pair.stream->Read(buffer, sizeof(buffer), &read, &error), SR_BLOCK);

  SendFromPeer(pair.peer.get(), "abc");
  ASSERT_EQ(pair.stream->ReadWithTimeout(buffer, 3, &read, &error, 5, 0), SR_SUCCESS);
  EXPECT_EQ(std::string(buffer, 3), "abc");

  pair.peer->Close();
  // A timed read wants its whole length, so a stream that ends first is an error with EPIPE and a
  // count of 0. The plain read below reports the same condition as SR_EOS.
  ASSERT_EQ(pair.stream->ReadWithTimeout(buffer, 1, &read, &error, 5, 0), SR_ERROR);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(error, EPIPE);
  EXPECT_EQ(pair.stream->Read(buffer, sizeof(buffer), &read, &error), SR_EOS);
}

TEST_F(LanStreamTest, WriteThatTimesOutReportsThePartWrittenAndWriteAllResumesAfterIt) {
  StreamPair pair = ConnectPair();
  // Far more than the two socket buffers hold, so the peer must read.
  const std::string data = Pattern(16 * 1024 * 1024);
  size_t written = 0;
  int error = 0;
  // The peer does not read during this call, so it must stop with part of the data written. That
  // count is the offset from which the rest is sent.
  ASSERT_EQ(pair.stream->WriteWithTimeout(data.data(), data.size(), &written, &error, 1), SR_BLOCK);
  ASSERT_GT(written, 0u);
  ASSERT_LT(written, data.size());

  // The peer takes what arrived so far; the rest then goes out after it.
  EXPECT_EQ(ReceiveAtPeer(pair.peer.get(), written), data.substr(0, written));
  size_t rest_written = 0;
  std::string received;
  const size_t rest = data.size() - written;
  // Reading and writing alternate on this thread in buffer-sized steps.
  while (received.size() < rest) {
    const size_t step = std::min<size_t>(rest - rest_written, 256 * 1024);
    size_t step_written = 0;
    // SR_BLOCK is acceptable here: a step may be written in part, and the next pass starts after
    // the bytes counted so far.
    ASSERT_NE(pair.stream->WriteWithTimeout(data.data() + written + rest_written, step,
                                            &step_written, &error, 1),
              SR_ERROR);
    rest_written += step_written;
    // Asks only for bytes written but not yet received. Asking for more would leave the peer
    // waiting for data that this same thread has yet to send.
    received += ReceiveAtPeer(pair.peer.get(), rest_written - received.size());
  }
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(received == data.substr(written));
}

TEST_F(LanStreamTest, ReadAllGivesUpAfterMaxTriesEmptyWaits) {
  StreamPair pair = ConnectPair();
  char buffer[8];
  // Starts at a nonzero value, so the 0 expected below must have been stored by the call.
  size_t read = 99;
  int error = 0;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(pair.stream->ReadAll(buffer, sizeof(buffer), &read, &error, 1), SR_ERROR);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(read, 0u);
  // One empty wait of the fixed length.
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(QVLanStream::kAllWaitSeconds) -
                                      std::chrono::milliseconds(50));
}

TEST_F(LanStreamTest, ReadAllAndWriteAllMoveWholeBuffers) {
  StreamPair pair = ConnectPair();
  const std::string data = Pattern(200000);
  size_t written = 0;
  int error = 0;
  // The peer starts reading only after this returns, so the 200000 bytes have to fit in the socket
  // buffers. A much larger size would need a reader on another thread.
  ASSERT_EQ(pair.stream->WriteAll(data.data(), data.size(), &written, &error), SR_SUCCESS);
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(ReceiveAtPeer(pair.peer.get(), data.size()), data);

  SendFromPeer(pair.peer.get(), data.substr(0, 5000));
  std::vector<char> buffer(5000);
  size_t read = 0;
  ASSERT_EQ(pair.stream->ReadAll(buffer.data(), buffer.size(), &read, &error, 3), SR_SUCCESS);
  EXPECT_EQ(read, buffer.size());
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), data.substr(0, 5000));
}

TEST_F(LanStreamTest, ConnectReportsConnectedRefusedAndTimedOut) {
  std::unique_ptr<QVSocket> listener = MakeListener();
  std::unique_ptr<QVSocket> refusing = MakeRefusingPort();

  // A listener whose queue is full drops further connection requests, so
  // the connect can only time out.
  std::unique_ptr<QVSocket> full(manager_.CreateSocket(SOCK_STREAM));
  ASSERT_EQ(full->Bind(Loopback()), 0);
  ASSERT_EQ(full->Listen(0), 0);
  std::vector<std::unique_ptr<QVLanStream>> fillers;
  // How many connections fit is up to the system, so the loop adds streams until one is not
  // connected. A refusal fails the case, which leaves a time-out as the normal way out. The
  // fillers stay alive to keep the queue full.
  for (int result = QVLanStream::kConnected; result == QVLanStream::kConnected;) {
    fillers.push_back(NewStream());
    int error = 0;
    result = fillers.back()->Connect(full->GetLocalAddress(), &error, 1);
    ASSERT_NE(result, QVLanStream::kConnectFailed);
  }

  struct Case {
    const char* name;
    talk_base::SocketAddress target;
    int result;
    int error;
    talk_base::StreamState state;
  };
  // A time-out is not a socket error: the error stays 0 and the stream is still opening, whereas a
  // refusal closes it.
  const Case cases[] = {
      {"listening", listener->GetLocalAddress(), QVLanStream::kConnected, 0, talk_base::SS_OPEN},
      {"refused", refusing->GetLocalAddress(), QVLanStream::kConnectFailed, ECONNREFUSED,
       talk_base::SS_CLOSED},
      {"full queue", full->GetLocalAddress(), QVLanStream::kConnectTimedOut, 0,
       talk_base::SS_OPENING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QVLanStream> stream = NewStream();
    int error = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(stream->Connect(c.target, &error, 1), c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(stream->GetState(), c.state);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
    // Runs for all three outcomes, so closing is checked from the open, opening and already closed
    // states.
    stream->Close();
    EXPECT_EQ(stream->GetState(), talk_base::SS_CLOSED);
  }
}

TEST_F(LanStreamTest, ConnectAfterCloseFailsWithoutReachingThePeer) {
  std::unique_ptr<QVSocket> listener = MakeListener();
  std::unique_ptr<QVLanStream> stream = NewStream();
  stream->Close();
  int error = 0;
  EXPECT_EQ(stream->Connect(listener->GetLocalAddress(), &error, 5), QVLanStream::kConnectFailed);
  EXPECT_EQ(error, ECANCELED);
  EXPECT_EQ(stream->GetState(), talk_base::SS_CLOSED);
  // No socket was made anew behind the close: nothing reached the peer.
  EXPECT_TRUE(AcceptQueued(listener.get()).empty());
}

TEST_F(LanStreamTest, UnroutablePeerFailsWithinTheConnectTimeOut) {
  std::unique_ptr<QVLanStream> stream = NewStream();
  int error = 0;
  const Clock::time_point start = Clock::now();
  // 192.0.2.0/24 is for documentation: unroutable, or unanswered.
  const int result = stream->Connect(talk_base::SocketAddress("192.0.2.1", 6619), &error, 0);
  // The network may reject the address or stay silent, so either a failure or a time-out passes.
  // Only the duration is fixed, at the default time-out plus 5 seconds.
  EXPECT_NE(result, QVLanStream::kConnected);
  EXPECT_LT(Clock::now() - start,
            std::chrono::seconds(QVLanStream::kDefaultConnectTimeoutSeconds + 5));
}

}  // namespace
