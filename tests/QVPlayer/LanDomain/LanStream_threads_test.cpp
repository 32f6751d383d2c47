#include "QVPlayer/LanDomain/QVLanStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "tests/QVPlayer/LanDomain/LanStreamLoopback.h"

using talk_base::SR_BLOCK;
using talk_base::SR_ERROR;
using talk_base::SR_SUCCESS;
using talk_base::StreamResult;

namespace {

using Clock = std::chrono::steady_clock;

// A woken wait returns at once, a missed wake-up only after the 30 s
// time-out of the blocked call; the bound between them is wide, as a loaded
// machine may not run the woken thread for a while.
constexpr auto kWakeBound = std::chrono::seconds(5);
constexpr int kBlockedCallSeconds = 30;

class LanStreamThreadsTest : public LanStreamLoopback {
 protected:
  struct Outcome {
    StreamResult result;
    size_t count;
    Clock::time_point returned;
  };

  // Runs `call` on another thread, lets it block, closes the stream from
  // this thread and returns how the call ended and how long after the close.
  template <class Call>
  static std::pair<Outcome, Clock::duration> CloseWhileBlocked(QVLanStream* stream, Call call) {
    std::promise<void> started;
    std::future<void> running = started.get_future();
    std::future<Outcome> outcome = std::async(std::launch::async, [&] {
      started.set_value();
      Outcome ended{};
      ended.result = call(&ended.count);
      ended.returned = Clock::now();
      return ended;
    });
    running.wait();
    // The call is normally inside its wait by now; a close that comes
    // earlier must end it just the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Clock::time_point closed = Clock::now();
    stream->Close();
    const Outcome ended = outcome.get();
    return {ended, ended.returned - closed};
  }
};

TEST_F(LanStreamThreadsTest, CloseFromAnotherThreadWakesABlockedRead) {
  StreamPair pair = ConnectPair();
  SendFromPeer(pair.peer.get(), "xyz");
  std::vector<char> buffer(64);
  const auto ended = CloseWhileBlocked(pair.stream.get(), [&](size_t* read) {
    int error = 0;
    return pair.stream->ReadWithTimeout(buffer.data(), buffer.size(), read, &error,
                                        kBlockedCallSeconds, 0);
  });
  EXPECT_EQ(ended.first.result, SR_BLOCK);
  EXPECT_EQ(ended.first.count, 3u);
  EXPECT_LT(ended.second, kWakeBound);

  // Later calls fail on the closed stream instead of waiting.
  size_t read = 0;
  int error = 0;
  EXPECT_EQ(pair.stream->ReadWithTimeout(buffer.data(), 1, &read, &error, kBlockedCallSeconds, 0),
            SR_ERROR);
  EXPECT_TRUE(SeesClosed(pair.peer.get()));
}

TEST_F(LanStreamThreadsTest, CloseFromAnotherThreadWakesABlockedWrite) {
  StreamPair pair = ConnectPair();
  // The peer reads nothing, so the write fills both buffers and blocks.
  const std::string data = Pattern(32 * 1024 * 1024);
  const auto ended = CloseWhileBlocked(pair.stream.get(), [&](size_t* written) {
    int error = 0;
    return pair.stream->WriteWithTimeout(data.data(), data.size(), written, &error,
                                         kBlockedCallSeconds);
  });
  EXPECT_EQ(ended.first.result, SR_ERROR);
  EXPECT_LT(ended.first.count, data.size());
  EXPECT_LT(ended.second, kWakeBound);
}

TEST_F(LanStreamThreadsTest, CloseFromAnotherThreadEndsAnUnlimitedReadAll) {
  StreamPair pair = ConnectPair();
  char buffer[4];
  const auto ended = CloseWhileBlocked(pair.stream.get(), [&](size_t* read) {
    int error = 0;
    return pair.stream->ReadAll(buffer, sizeof(buffer), read, &error, 0);
  });
  EXPECT_EQ(ended.first.result, SR_ERROR);
  EXPECT_LT(ended.second, kWakeBound);
}

TEST_F(LanStreamThreadsTest, CloseFromAnotherThreadEndsAConnectInProgress) {
  // A listener whose queue is full drops further connection requests, so a
  // connect to it stays in progress until it times out or is closed.
  std::unique_ptr<QVSocket> full(manager_.CreateSocket(SOCK_STREAM));
  ASSERT_EQ(full->Bind(Loopback()), 0);
  ASSERT_EQ(full->Listen(0), 0);
  std::vector<std::unique_ptr<QVLanStream>> fillers;
  for (int result = QVLanStream::kConnected; result == QVLanStream::kConnected;) {
    fillers.push_back(NewStream());
    int error = 0;
    result = fillers.back()->Connect(full->GetLocalAddress(), &error, 1);
    ASSERT_NE(result, QVLanStream::kConnectFailed);
  }

  std::unique_ptr<QVLanStream> stream = NewStream();
  std::promise<void> started;
  std::future<void> running = started.get_future();
  std::future<std::pair<int, Clock::time_point>> connected = std::async(std::launch::async, [&] {
    started.set_value();
    int error = 0;
    const int result = stream->Connect(full->GetLocalAddress(), &error, kBlockedCallSeconds);
    return std::make_pair(result, Clock::now());
  });
  running.wait();
  // Normally inside its wait by now; a close that comes before the connect
  // begins must end it just the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const Clock::time_point closed = Clock::now();
  stream->Close();
  const std::pair<int, Clock::time_point> ended = connected.get();
  EXPECT_EQ(ended.first, QVLanStream::kConnectFailed);
  EXPECT_LT(ended.second - closed, kWakeBound);
  EXPECT_EQ(stream->GetState(), talk_base::SS_CLOSED);
}

TEST_F(LanStreamThreadsTest, WriteAllDeliversEveryByteInOrderToASlowReader) {
  StreamPair pair = ConnectPair();
  const std::string data = Pattern(24 * 1024 * 1024);
  std::future<std::string> received = std::async(std::launch::async, [&] {
    // Starts late, so the writer has to wait for room many times.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return ReceiveAtPeer(pair.peer.get(), data.size());
  });
  size_t written = 0;
  int error = 0;
  EXPECT_EQ(pair.stream->WriteAll(data.data(), data.size(), &written, &error), SR_SUCCESS);
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(received.get() == data);
}

}  // namespace
