#include "QVPlayer/JingleDomain/session/PseudoTcpChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "base/StreamInterface.h"
#include "base/Thread.h"
#include "base/sigslot.h"
#include "tests/QVPlayer/JingleDomain/LinkedSessions.h"

namespace {

using talk_base::StreamInterface;

constexpr size_t kBulkBytes = 1000000;

// Not periodic in 256, so a byte out of place shows.
char PatternByte(size_t index) {
  return static_cast<char>((index * 7) ^ (index >> 8) ^ (index >> 16));
}

// One end of a call as its stream thread sees it: writes `to_send` pattern
// bytes whenever the stream takes them, keeps what it reads, records a close.
class StreamEnd : public sigslot::has_slots<> {
 public:
  StreamEnd(cricket::BaseSession* session, size_t to_send) : to_send_(to_send) {
    thread_.SetName("stream", nullptr);
    thread_.Start();
    channel_.reset(new cricket::PseudoTcpChannel(&thread_, session));
    channel_->GetStream()->SignalEvent.connect(this, &StreamEnd::OnEvent);
  }
  ~StreamEnd() {
    thread_.Stop();
    channel_.reset();
  }

  bool Connect() { return channel_->Connect("data", "data"); }
  StreamInterface* stream() { return channel_->GetStream(); }

  // Waits at most two minutes for `done`, checked under the lock.
  template <class Done>
  bool WaitUntil(Done done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return done(*this); });
  }

  std::vector<char> received;
  size_t sent = 0;
  bool closed = false;
  int close_error = -1;
  int close_events = 0;

 private:
  void OnEvent(StreamInterface* stream, int events, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (events & talk_base::SE_WRITE) WriteMore(stream);
    if (events & talk_base::SE_READ) ReadAll(stream);
    if (events & talk_base::SE_CLOSE) {
      ReadAll(stream);
      closed = true;
      close_error = error;
      ++close_events;
    }
    changed_.notify_all();
  }

  void WriteMore(StreamInterface* stream) {
    char chunk[8192];
    while (sent < to_send_) {
      const size_t count = std::min(sizeof(chunk), to_send_ - sent);
      for (size_t i = 0; i < count; ++i) chunk[i] = PatternByte(sent + i);
      size_t written = 0;
      int error = 0;
      if (stream->Write(chunk, count, &written, &error) != talk_base::SR_SUCCESS) return;
      sent += written;
    }
  }

  void ReadAll(StreamInterface* stream) {
    char chunk[8192];
    size_t read = 0;
    int error = 0;
    while (stream->Read(chunk, sizeof(chunk), &read, &error) == talk_base::SR_SUCCESS)
      received.insert(received.end(), chunk, chunk + read);
  }

  const size_t to_send_;
  talk_base::Thread thread_;
  std::unique_ptr<cricket::PseudoTcpChannel> channel_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

bool IsPattern(const std::vector<char>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != PatternByte(i)) return false;
  return true;
}

struct BulkCase {
  const char* name;
  uint32_t seed;
  int closer;  // 0: the initiator closes, 1: the responder
};

class PseudoTcpBulkTest : public ::testing::TestWithParam<BulkCase> {};

// Both ends send a million bytes over a link that loses and reorders
// packets; each receives the other's bytes whole and in order, and a close
// by either ends the stream at both, after the last byte.
TEST_P(PseudoTcpBulkTest, MillionBytesEachWayThenCloseEndsBoth) {
  qvtest::LinkedSessions sessions(GetParam().seed, {0.05, 0.05, 20});
  StreamEnd ends[2] = {{sessions.initiator(), kBulkBytes}, {sessions.responder(), kBulkBytes}};
  ASSERT_TRUE(ends[0].Connect());
  ASSERT_TRUE(ends[1].Connect());

  for (StreamEnd& end : ends) {
    ASSERT_TRUE(end.WaitUntil([](StreamEnd& e) {
      return e.received.size() >= kBulkBytes && e.sent == kBulkBytes;
    })) << "received " << end.received.size() << " sent " << end.sent;
  }
  for (StreamEnd& end : ends) {
    EXPECT_EQ(kBulkBytes, end.received.size());
    EXPECT_TRUE(IsPattern(end.received));
  }
  EXPECT_GT(sessions.link()->dropped(), 0u);

  StreamEnd& closer = ends[GetParam().closer];
  StreamEnd& other = ends[1 - GetParam().closer];
  closer.stream()->Close();
  EXPECT_EQ(talk_base::SS_CLOSED, closer.stream()->GetState());
  ASSERT_TRUE(other.WaitUntil([](StreamEnd& e) { return e.closed; }));
  EXPECT_EQ(0, other.close_error);
  EXPECT_EQ(talk_base::SS_CLOSED, other.stream()->GetState());
  char byte = 0;
  size_t read = 0;
  EXPECT_EQ(talk_base::SR_EOS, other.stream()->Read(&byte, 1, &read, nullptr));
  EXPECT_EQ(kBulkBytes, other.received.size());
  EXPECT_EQ(0, closer.close_events) << "a local close is no event of the stream";
}

INSTANTIATE_TEST_SUITE_P(Closers, PseudoTcpBulkTest,
                         ::testing::Values(BulkCase{"InitiatorCloses", 1, 0},
                                           BulkCase{"ResponderCloses", 2, 1}),
                         [](const ::testing::TestParamInfo<BulkCase>& info) {
                           return std::string(info.param.name);
                         });

// The last bytes before a close arrive even when packets near the end are
// lost or overtaken (by the FIN among others): the close comes after them,
// never in their place.
TEST(PseudoTcpChannelTest, CloseRightAfterWritingLosesNoByte) {
  constexpr size_t kBytes = 20000;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    qvtest::LinkedSessions sessions(seed, {seed % 2 ? 0.0 : 0.05, 0.5, 50});
    StreamEnd writer(sessions.initiator(), kBytes);
    StreamEnd reader(sessions.responder(), 0);
    ASSERT_TRUE(writer.Connect());
    ASSERT_TRUE(reader.Connect());
    ASSERT_TRUE(writer.WaitUntil([](StreamEnd& e) { return e.sent == kBytes; }));
    writer.stream()->Close();
    ASSERT_TRUE(reader.WaitUntil([](StreamEnd& e) { return e.closed; })) << "seed " << seed;
    EXPECT_EQ(kBytes, reader.received.size()) << "seed " << seed;
    EXPECT_TRUE(IsPattern(reader.received)) << "seed " << seed;
  }
}

TEST(PseudoTcpChannelTest, ConnectFailsWithoutTransportAndOnlyOnce) {
  qvtest::LinkedSessions sessions(3);
  talk_base::Thread stream_thread;
  stream_thread.Start();
  {
    qvtest::FakeBaseSession refusing(sessions.signalling(), sessions.worker(),
                                     [](const std::string&, const std::string&) {
                                       return std::unique_ptr<cricket::TransportChannel>();
                                     });
    cricket::PseudoTcpChannel channel(&stream_thread, &refusing);
    EXPECT_FALSE(channel.Connect("data", "data"));
    EXPECT_EQ(talk_base::SS_CLOSED, channel.GetStream()->GetState());
  }
  {
    cricket::PseudoTcpChannel channel(&stream_thread, sessions.initiator());
    EXPECT_TRUE(channel.Connect("data", "data"));
    EXPECT_FALSE(channel.Connect("data", "data"));
    // No peer yet: the stream is opening and takes nothing.
    EXPECT_EQ(talk_base::SS_OPENING, channel.GetStream()->GetState());
    size_t written = 7;
    EXPECT_EQ(talk_base::SR_BLOCK, channel.GetStream()->Write("x", 1, &written, nullptr));
    EXPECT_EQ(0u, written);
    stream_thread.Stop();
  }
  // The channel gave its transport channel back to the session.
  EXPECT_EQ(0u, sessions.initiator()->live_channels());
}

}  // namespace
