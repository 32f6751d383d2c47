/*
 * Checks a set of named options that are changed by posting a map with a "VALUE" entry under the
 * option's name. A post goes through the shared NotificationManager into each set that added the
 * name, which stores the value and then reports it through a virtual hook and a signal. The
 * fixture records both, so tests can count the calls as well as read the option back. Several
 * cases use an empty map as a probe: if it is still empty after the post, no option looked for
 * "VALUE" in it.
 */
#include "common/QVConfigurable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/NotificationManager.h"
#include "tests/common/QVObjPrinter.h"

namespace {

// Holds copies, so a change can still be compared after the post that caused it has ended.
struct Change {
  std::string name;
  QVObj value;
};

// An option set whose hook records every change.
class RecordingConfiguration : public QVConfigurable {
 public:
  std::vector<Change> hook_calls;
  // May be left empty; a test sets it to run code of its own from inside the hook.
  std::function<void(const std::string&)> on_hook;

 protected:
  void OnOptionChanged(const std::string& name, const QVObj& value) override {
    hook_calls.push_back({name, value});
    if (on_hook) on_hook(name);
  }
};

class SignalRecorder : public sigslot::has_slots<> {
 public:
  void OnChanged(const std::string& name, const QVObj& value) { changes.push_back({name, value}); }
  std::vector<Change> changes;
};

// The option sets register with the process-wide center, so every case uses
// names of its own.
class QVConfigurableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = std::string("QVConfigurableTest.") +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".";
    // recorder_ is declared after config_ and so is destroyed first. The has_slots base
    // disconnects it then, which leaves no dangling slot in the signal.
    config_.SignalOptionChanged.connect(&recorder_, &SignalRecorder::OnChanged);
  }
  std::string Key(const char* option) const { return prefix_ + option; }
  // The map is not const because a receiver that finds no "VALUE" adds a nil one to it.
  static void Post(const std::string& name, QVObjMap& data) {
    NotificationManager::Instance()->PostNotification(name, data);
  }

  std::string prefix_;
  RecordingConfiguration config_;
  SignalRecorder recorder_;
};

TEST_F(QVConfigurableTest, PostedValueIsStoredThenHookAndSignalRunOnce) {
  ASSERT_TRUE(config_.AddOption(Key("Port"), QVObj(int32_t{1})));
  QVObjMap data;
  data["VALUE"] = QVObj(int32_t{5});
  Post(Key("Port"), data);

  EXPECT_EQ(config_.GetOption(Key("Port")), QVObj(int32_t{5}));
  ASSERT_EQ(config_.hook_calls.size(), 1u);
  EXPECT_EQ(config_.hook_calls[0].name, Key("Port"));
  EXPECT_EQ(config_.hook_calls[0].value, QVObj(int32_t{5}));
  // One post must give exactly one call on each path.
  ASSERT_EQ(recorder_.changes.size(), 1u);
  EXPECT_EQ(recorder_.changes[0].value, QVObj(int32_t{5}));

  Post(Key("Port"), data);  // the same value again still counts as a change
  EXPECT_EQ(config_.hook_calls.size(), 2u);
  EXPECT_EQ(recorder_.changes.size(), 2u);
}

TEST_F(QVConfigurableTest, PostWithoutValueMakesOptionNilAndAddsNilValueToPostersMap) {
  config_.AddOption(Key("Name"), QVObj("default"));
  QVObjMap empty;
  // The missing "VALUE" reads as nil, and that nil replaces "default". The hook runs all the same,
  // so it must be ready to receive a nil value.
  Post(Key("Name"), empty);
  EXPECT_EQ(config_.GetOption(Key("Name")).GetType(), QVObj::TYPE_NIL);
  ASSERT_EQ(empty.count("VALUE"), 1u);
  EXPECT_EQ(empty["VALUE"].GetType(), QVObj::TYPE_NIL);
  EXPECT_EQ(config_.hook_calls.size(), 1u);
}

TEST_F(QVConfigurableTest, PostOfUnknownNameChangesNothing) {
  config_.AddOption(Key("Known"), QVObj(int32_t{1}));
  // Comparing the whole table also catches an entry added under the unknown name, not just a
  // change to "Known".
  const QVObjMap before = config_.GetOptions();
  QVObjMap data;
  data["VALUE"] = QVObj(int32_t{2});
  Post(Key("Unknown"), data);
  EXPECT_EQ(config_.GetOptions(), before);
  EXPECT_TRUE(config_.hook_calls.empty());
  EXPECT_TRUE(recorder_.changes.empty());
}

TEST_F(QVConfigurableTest, SecondAddKeepsFirstDefault) {
  EXPECT_TRUE(config_.AddOption(Key("Mode"), QVObj(int32_t{1})));
  // The refused add must not overwrite: the option stays 1, not 2.
  EXPECT_FALSE(config_.AddOption(Key("Mode"), QVObj(int32_t{2})));
  EXPECT_EQ(config_.GetOption(Key("Mode")), QVObj(int32_t{1}));
}

TEST_F(QVConfigurableTest, AddAfterReadOfMissingNameTakesTheNameOver) {
  // A read before the option is added (static initialisers run in any order
  // across files) leaves a nil placeholder ...
  EXPECT_EQ(config_.GetOption(Key("Late")).GetType(), QVObj::TYPE_NIL);
  EXPECT_EQ(config_.GetOptions().count(Key("Late")), 1u);

  // ... which must not keep the option from being added and changed.
  EXPECT_TRUE(config_.AddOption(Key("Late"), QVObj(int32_t{7})));
  EXPECT_EQ(config_.GetOption(Key("Late")), QVObj(int32_t{7}));
  QVObjMap data;
  data["VALUE"] = QVObj(int32_t{8});
  Post(Key("Late"), data);
  EXPECT_EQ(config_.GetOption(Key("Late")), QVObj(int32_t{8}));
  // Only a placeholder can be taken over. By now "Late" is a real option holding 8, so a further
  // add is refused.
  EXPECT_FALSE(config_.AddOption(Key("Late"), QVObj(int32_t{9})));
}

TEST_F(QVConfigurableTest, PlaceholderDoesNotReceivePosts) {
  // Called for its side effect alone: the read creates the placeholder. Unlike AddOption, it does
  // not sign the name up for posts, so the 3 posted below is not stored.
  config_.GetOption(Key("Placeholder"));
  QVObjMap data;
  data["VALUE"] = QVObj(int32_t{3});
  Post(Key("Placeholder"), data);
  EXPECT_EQ(config_.GetOption(Key("Placeholder")).GetType(), QVObj::TYPE_NIL);
  EXPECT_TRUE(config_.hook_calls.empty());
}

TEST_F(QVConfigurableTest, RemovedOptionIsGoneAndNoLongerReceives) {
  config_.AddOption(Key("Gone"), QVObj(int32_t{1}));
  config_.RemoveOption(Key("Gone"));
  EXPECT_EQ(config_.GetOptions().count(Key("Gone")), 0u);
  QVObjMap empty;
  Post(Key("Gone"), empty);
  EXPECT_TRUE(empty.empty());  // nobody read "VALUE"
  EXPECT_TRUE(config_.hook_calls.empty());
}

TEST_F(QVConfigurableTest, DestroyedSetReceivesNoPosts) {
  auto doomed = std::make_unique<RecordingConfiguration>();
  // Two options, so the destructor has to sign off every name it added and not just one. A
  // registration left behind would send a post to a destroyed object.
  doomed->AddOption(Key("A"), QVObj(int32_t{1}));
  doomed->AddOption(Key("B"), QVObj(int32_t{2}));
  doomed.reset();
  for (const char* option : {"A", "B"}) {
    QVObjMap empty;
    Post(Key(option), empty);
    EXPECT_TRUE(empty.empty()) << option;
  }
}

TEST_F(QVConfigurableTest, TwoSetsWithOneNameBothChange) {
  RecordingConfiguration other;
  config_.AddOption(Key("Shared"), QVObj(int32_t{1}));
  other.AddOption(Key("Shared"), QVObj(int32_t{2}));
  QVObjMap data;
  // The sets start with the int32 values 1 and 2, and a single post turns both into a text: a post
  // may change an option's type as well as its value.
  data["VALUE"] = QVObj("both");
  Post(Key("Shared"), data);
  EXPECT_EQ(config_.GetOption(Key("Shared")), QVObj("both"));
  EXPECT_EQ(other.GetOption(Key("Shared")), QVObj("both"));
}

TEST_F(QVConfigurableTest, HookMayReadAndChangeTheSet) {
  config_.AddOption(Key("Trigger"), QVObj(int32_t{0}));
  config_.AddOption(Key("Follower"), QVObj(int32_t{0}));
  QVObj seen_in_hook;
  // Posting 1 to "Trigger" stores it before the hook reads it back, so seen_in_hook is 1. The hook
  // then posts 2 to "Follower", which enters the hook a second time.
  config_.on_hook = [&](const std::string& name) {
    // Ends the nested call for "Follower". Without this check, the hook would post to "Follower"
    // again each time and never finish.
    if (name != Key("Trigger")) return;
    seen_in_hook = config_.GetOption(name);
    QVObjMap follow;
    follow["VALUE"] = QVObj(int32_t{2});
    Post(Key("Follower"), follow);
  };
  QVObjMap data;
  data["VALUE"] = QVObj(int32_t{1});
  Post(Key("Trigger"), data);
  EXPECT_EQ(seen_in_hook, QVObj(int32_t{1}));
  EXPECT_EQ(config_.GetOption(Key("Follower")), QVObj(int32_t{2}));
}

TEST_F(QVConfigurableTest, ReadsAreCopies) {
  config_.AddOption(Key("Text"), QVObj("original"));
  QVObjMap table = config_.GetOptions();
  // Neither the table nor the single value is tied to the set, so changing them leaves the option
  // at "original".
  table[Key("Text")] = QVObj("changed");
  QVObj value = config_.GetOption(Key("Text"));
  value = QVObj(int32_t{1});
  EXPECT_EQ(config_.GetOption(Key("Text")), QVObj("original"));
}

}  // namespace
