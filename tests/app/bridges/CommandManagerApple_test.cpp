#include "app/bridges/CommandManagerApple.h"

#include <gtest/gtest.h>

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

}  // namespace
