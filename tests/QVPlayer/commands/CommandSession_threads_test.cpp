// Many threads issuing commands at once on one session: every command's
// return reaches its own caller, and ending the session while commands are
// in flight tells each caller exactly once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/CommandManager.h"
#include "QVPlayer/QVStreamType.h"
#include "tests/QVPlayer/commands/CommandTestSupport.h"

namespace {

using cmdtest::Call;
using cmdtest::RecordingHandler;

// Together these make 32 commands, each with its own handler and result slot.
constexpr int kSessionThreads = 8;
constexpr int kSessionCommandsPerThread = 4;

// A manager facing a peer manager whose "Echo" handler returns the
// arguments it got.
class EchoSession : public ::testing::Test {
 protected:
  void SetUp() override {
    local_hub_.Add(QVStreamType_CommandSend, to_peer_.near_end);
    local_hub_.Add(QVStreamType_CommandReceive, to_local_.far_end);
    peer_hub_.Add(QVStreamType_CommandReceive, to_peer_.far_end);
    peer_hub_.Add(QVStreamType_CommandSend, to_local_.near_end);
    local_.Init();
    peer_.Init();
    // Registered before the channels are added, so no command can arrive while the name is still
    // unhandled.
    peer_.AddCommandHandler("Echo", &echo_);
    ASSERT_TRUE(local_.AddChannels(&local_hub_));
    ASSERT_TRUE(peer_.AddChannels(&peer_hub_));
  }
  void TearDown() override {
    local_.RemoveChannels(&local_hub_);
    peer_.RemoveChannels(&peer_hub_);
  }

  // The pair of numbers is unique to each command, so a return delivered to the wrong caller shows
  // up in its values.
  static QVObjMap Token(int thread, int command) {
    return {{"Thread", QVObj(int32_t{thread})}, {"Command", QVObj(int32_t{command})}};
  }

  // Each thread issues its commands back to back, each with its own handler.
  void IssueFromThreads(std::vector<std::unique_ptr<RecordingHandler>>* handlers,
                        std::vector<int>* issued) {
    handlers->clear();
    for (int i = 0; i < kSessionThreads * kSessionCommandsPerThread; ++i) {
      handlers->push_back(std::make_unique<RecordingHandler>());
    }
    // Both vectors reach full size before any thread starts, so none moves while in use and each
    // thread writes only its own slots. The element is int because neighbours in a vector<bool>
    // share storage, and writing them from several threads would be a race.
    issued->assign(kSessionThreads * kSessionCommandsPerThread, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kSessionThreads; ++t) {
      threads.emplace_back([this, t, handlers, issued] {
        for (int c = 0; c < kSessionCommandsPerThread; ++c) {
          // Thread 2, command 3 gets slot 2 * 4 + 3 = 11.
          const int index = t * kSessionCommandsPerThread + c;
          (*issued)[index] = local_.IssueCommand("Echo", Token(t, c), (*handlers)[index].get());
        }
      });
    }
    // After the join the issued flags can be read without a lock. It does not mean that the
    // returns have arrived.
    for (std::thread& thread : threads) thread.join();
  }

  // Declared ahead of the managers so that it outlives them.
  RecordingHandler echo_{QVObjMap{}, /*echo=*/true};
  cmdtest::StreamPair to_peer_;
  cmdtest::StreamPair to_local_;
  cmdtest::PairHub local_hub_;
  cmdtest::PairHub peer_hub_;
  CommandManager local_;
  CommandManager peer_;
};

TEST_F(EchoSession, EveryCommandOfManyThreadsGetsItsOwnReturn) {
  std::vector<std::unique_ptr<RecordingHandler>> handlers;
  std::vector<int> issued;
  IssueFromThreads(&handlers, &issued);
  for (int t = 0; t < kSessionThreads; ++t) {
    for (int c = 0; c < kSessionCommandsPerThread; ++c) {
      SCOPED_TRACE("thread " + std::to_string(t) + " command " + std::to_string(c));
      const int index = t * kSessionCommandsPerThread + c;
      ASSERT_TRUE(issued[index]);
      const std::vector<Call> returned = handlers[index]->WaitForCalls(1);
      ASSERT_EQ(returned.size(), 1u);
      EXPECT_EQ(returned[0].name, "Echo");
      EXPECT_EQ(cmdtest::IntOf(returned[0].values, "Thread"), t);
      EXPECT_EQ(cmdtest::IntOf(returned[0].values, "Command"), c);
      EXPECT_EQ(returned[0].values.count("ErrorCode"), 0u);
    }
  }
  // No wait is needed: all 32 returns have been seen, and each was produced by a call of this
  // handler.
  EXPECT_EQ(echo_.Calls().size(), static_cast<size_t>(kSessionThreads * kSessionCommandsPerThread));
}

TEST_F(EchoSession, EndingTheSessionInFlightTellsEveryCallerOnce) {
  std::vector<std::unique_ptr<RecordingHandler>> handlers;
  std::vector<int> issued;
  // Started before the issuing threads, so the end may fall before, between or after their
  // commands. The checks below must hold for each of these timings.
  std::thread ender([this] { local_.RemoveChannels(&local_hub_); });
  IssueFromThreads(&handlers, &issued);
  ender.join();
  // Commands issued after the end were refused; the others were answered or
  // failed, and each caller heard exactly once.
  local_.RemoveChannels(&local_hub_);
  for (size_t index = 0; index < handlers.size(); ++index) {
    SCOPED_TRACE("command " + std::to_string(index));
    // Calls, not WaitForCalls: the session has ended, so a report still missing now counts as a
    // failure.
    const std::vector<Call> returned = handlers[index]->Calls();
    if (!issued[index]) {
      EXPECT_TRUE(returned.empty());
      continue;
    }
    ASSERT_EQ(returned.size(), 1u);
    const bool failed = returned[0].values.count("ErrorCode") != 0;
    if (failed) {
      // A command caught by the end may fail only with code 2, the same code as for a closed
      // stream.
      EXPECT_EQ(cmdtest::IntOf(returned[0].values, "ErrorCode"), 2);
    } else {
      // Undoes the slot formula: slot 11 gives thread 11 / 4 = 2 and command 11 % 4 = 3.
      EXPECT_EQ(cmdtest::IntOf(returned[0].values, "Thread"),
                static_cast<int>(index) / kSessionCommandsPerThread);
      EXPECT_EQ(cmdtest::IntOf(returned[0].values, "Command"),
                static_cast<int>(index) % kSessionCommandsPerThread);
    }
  }
}

}  // namespace
