#include "QVPlayer/JingleDomain/channels/WaitSignal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "QVPlayer/JingleDomain/channels/SubChannelBuffer.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(WaitSignalTest, ASignalGivenBeforeTheWaitIsNotLost) {
  WaitSignal signal;
  signal.Signal();
  signal.Signal();
  EXPECT_EQ(WaitSignal::kSignalled, signal.TimedWait(60000));
  EXPECT_EQ(WaitSignal::kSignalled, signal.TimedWait(60000));
  EXPECT_EQ(WaitSignal::kTimedOut, signal.TimedWait(0));
}

// A time-out is reported as one, and only once its time has passed on the
// monotonic clock.
TEST(WaitSignalTest, TimeOutIsReportedAsSuch) {
  WaitSignal signal;
  const auto start = Clock::now();
  EXPECT_EQ(WaitSignal::kTimedOut, signal.TimedWait(150));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
}

// Close ends a wait in progress and every later one at once; Init opens
// the object again.
TEST(WaitSignalTest, CloseEndsPresentAndFutureWaits) {
  WaitSignal signal;
  auto waiter = std::async(std::launch::async, [&] { return signal.TimedWait(60000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  signal.Close();
  ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(WaitSignal::kClosed, waiter.get());
  signal.Signal();
  EXPECT_EQ(WaitSignal::kClosed, signal.TimedWait(60000));
  signal.Init();
  EXPECT_EQ(WaitSignal::kTimedOut, signal.TimedWait(0));
}

// A reader waiting on a sub-channel buffer is woken by the bytes, and by
// the close once the bytes are taken.
TEST(SubChannelBufferTest, ReaderIsWokenByBytesAndByTheClose) {
  SubChannelBuffer buffer;
  auto reader = std::async(std::launch::async, [&] {
    char bytes[8] = {};
    const int count = buffer.Take(bytes, sizeof(bytes), 60000);
    return std::string(bytes, count > 0 ? count : 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  buffer.OnDataRecved("abc", 3);
  ASSERT_EQ(std::future_status::ready, reader.wait_for(std::chrono::seconds(30)));
  EXPECT_EQ("abc", reader.get());

  auto closed = std::async(std::launch::async, [&] {
    char byte = 0;
    return buffer.Take(&byte, 1, 60000);
  });
  buffer.Close();
  ASSERT_EQ(std::future_status::ready, closed.wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(-1, closed.get());
}

}  // namespace
