#include "app/bridges/CommandManagerApple.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "QVPlayer/CommandManager.h"
#include "app/bridges/BelongingsRecordApple.h"

namespace {

class CommandManagerAppleTest : public ::testing::Test {
 protected:
  CommandManagerAppleTest() { manager_.Init(); }
  CommandManager manager_;
  CommandManagerApple bridge_{&manager_};
};

// A handler sees the arguments as a dictionary and what it puts into the
// second one becomes the command's results.
TEST_F(CommandManagerAppleTest, HandlersAnswerThroughTheResultDictionary) {
  UiDictionary seen;
  auto handle = bridge_.AddCommandHandler("LinuxSend", [&](const UiDictionary& args,
                                                           UiDictionary* results) {
    seen = args;
    ASSERT_NE(nullptr, results);
    EXPECT_TRUE(results->empty());
    (*results)["Res"] = UiValue::Int32(3);
  });
  QVObjMap arguments;
  arguments["Type"] = QVObj("x");
  QVObjMap results;
  results["stale"] = QVObj(int32_t{1});
  ASSERT_TRUE(manager_.Dispatch("LinuxSend", arguments, results));
  EXPECT_EQ("x", seen["Type"].text());
  EXPECT_EQ(1u, results.size());
  EXPECT_EQ(QVObj(int32_t{3}), results["Res"]);

  bridge_.RemoveCommandHandler("LinuxSend", nullptr);  // nothing
  EXPECT_EQ(1, manager_.CountCommandHandlers("LinuxSend"));
  bridge_.RemoveCommandHandler("LinuxSend", handle);
  EXPECT_EQ(0, manager_.CountCommandHandlers("LinuxSend"));
}

// Without a session nothing can be sent: the issue fails and the return
// receiver made for it is freed (the leak checker would tell otherwise),
// never called.
TEST_F(CommandManagerAppleTest, AFailedIssueNeverCallsAndFreesItsReturn) {
  int returns = 0;
  auto on_return = [&](const UiDictionary&, UiDictionary*) { ++returns; };
  EXPECT_FALSE(bridge_.CanSendCommand());
  EXPECT_FALSE(bridge_.IssueCommand("GetResolution", {}, on_return));
  EXPECT_FALSE(bridge_.IssueCommand("GetResolution", {}, nullptr));

  BelongingsRecordApple unreachable;  // no domain: no connection
  unreachable.GetBelongingsRecord().m_Address = "192.0.2.77";
  EXPECT_FALSE(bridge_.IssueAuthorizedCommand(unreachable, "CheckLoginCode", {}, on_return));
  EXPECT_EQ(0, returns);
}

// The manager runs a handler outside its lock, on its own threads: a
// removal waits for the call under way, and a call that looked the handler
// up just before the removal finds it still there, with no observer left.
TEST_F(CommandManagerAppleTest, ARemovedHandlerOutlivesTheCallsThatFoundIt) {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool release = false;
  int calls = 0;
  auto handle = bridge_.AddCommandHandler("LinuxSend", [&](const UiDictionary&, UiDictionary* results) {
    std::unique_lock<std::mutex> hold(lock);
    ++calls;
    entered = true;
    changed.notify_all();
    changed.wait(hold, [&] { return release; });
    (*results)["Done"] = UiValue::Int32(1);
  });
  QVObjMap results;
  std::thread dispatcher([&] {
    QVObjMap arguments;
    manager_.Dispatch("LinuxSend", arguments, results);
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] { return entered; }));
  }
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    bridge_.RemoveCommandHandler("LinuxSend", handle);
    removed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(removed) << "the removal did not wait for the call under way";
  {
    std::lock_guard<std::mutex> hold(lock);
    release = true;
  }
  changed.notify_all();
  dispatcher.join();
  remover.join();
  EXPECT_EQ(QVObj(int32_t{1}), results["Done"]);
  EXPECT_EQ(0, manager_.CountCommandHandlers("LinuxSend"));

  // The late call of a dispatch that found the handler before it went.
  QVObjMap arguments;
  QVObjMap late;
  late["stale"] = QVObj(int32_t{1});
  handle->OnCommand("LinuxSend", arguments, &late);
  EXPECT_EQ(1, calls);
  EXPECT_TRUE(late.empty());
}

}  // namespace
