#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/QVSocket/QVSocket.h"
#include "common/QVSocket/QVSocketManager.h"
#include "tests/common/QVSocket/LoopbackSocketTest.h"

namespace {

using Clock = std::chrono::steady_clock;
using talk_base::DE_READ;

// Waits until thread `tid` of this process sits in system call `number`, so
// that the other side acts while it blocks, not before. Where the kernel
// does not say, a pause stands in.
void WaitUntilBlockedIn(pid_t tid, long number) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < give_up) {
    std::ifstream file(path);
    std::string current;
    if (!(file >> current)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return;
    }
    if (current == std::to_string(number)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class QVSocketThreadsTest : public LoopbackSocketTest {};

// Several threads wait on one socket that never becomes ready; a close from
// another thread ends every wait with "woken".
TEST_F(QVSocketThreadsTest, CloseFromAnotherThreadWakesEveryWaiter) {
  Connection connection = Connect();
  QVSocket* socket = connection.client.get();
  constexpr int kWaiters = 3;
  std::vector<std::promise<pid_t>> started(kWaiters);
  std::vector<std::future<int>> results;
  for (int i = 0; i < kWaiters; ++i) {
    results.push_back(std::async(std::launch::async, [socket, &started, i] {
      started[i].set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
      return socket->WaitEvents(DE_READ, 30, 0);
    }));
  }
  for (std::promise<pid_t>& waiter : started)
    WaitUntilBlockedIn(waiter.get_future().get(), SYS_ppoll);

  const auto closed_at = Clock::now();
  EXPECT_EQ(socket->Close(), 0);
  for (std::future<int>& result : results) EXPECT_EQ(result.get(), QVSocket::kWaitWoken);
  // Far below the 30 s limit of the waits: the close ended them.
  EXPECT_LT(Clock::now() - closed_at, std::chrono::seconds(5));
}

// A blocking Recv holds the descriptor; the close shuts the socket down so
// that the call returns, and the descriptor goes when it has.
TEST_F(QVSocketThreadsTest, CloseFromAnotherThreadEndsABlockingRecv) {
  Connection connection = Connect();
  QVSocket* socket = connection.client.get();
  std::promise<pid_t> started;
  auto received = std::async(std::launch::async, [socket, &started] {
    started.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
    char buffer[8];
    return socket->Recv(buffer, sizeof(buffer));
  });
  WaitUntilBlockedIn(started.get_future().get(), SYS_recvfrom);
  EXPECT_EQ(socket->Close(), 0);
  EXPECT_EQ(received.get(), -1);
  EXPECT_EQ(socket->GetState(), talk_base::Socket::CS_CLOSED);
}

TEST_F(QVSocketThreadsTest, WakeUpFromAnotherThreadEndsTheManagerWait) {
  const pid_t waiter = static_cast<pid_t>(::syscall(SYS_gettid));
  std::thread waker([this, waiter] {
    WaitUntilBlockedIn(waiter, SYS_ppoll);
    manager_.WakeUp();
  });
  const auto started = Clock::now();
  EXPECT_EQ(manager_.WaitUntilWoken(30000, true), QVSocketManager::kWaitWoken);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
  waker.join();
}

}  // namespace
