/*
 * Checks a set whose entries are either a single value or a whole sub-set of values, changed by
 * posting a map under the entry's name. A post travels through NotificationManager to the entry,
 * then to the hook and the signal, which RecordingSet both records. The payload is an untyped
 * pointer, so the receiver has to ask the entry for its kind before reading it.
 */
#include "common/QVConfigurable_Set.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ConfigException.h"
#include "common/NotificationManager.h"
#include "tests/common/QVObjPrinter.h"

namespace {

// Keeps what the hook and the signal were given, copied out of the payload.
class RecordingSet : public QVConfigurable_Set, public sigslot::has_slots<> {
 public:
  // The set listens to its own signal, so one object sees both ways a change is reported.
  RecordingSet() { SignalOptionChanged.connect(this, &RecordingSet::OnSignal); }
  std::vector<QVObjMap> hook_sets;
  std::vector<QVObj> hook_values;
  int signals = 0;
  // These addresses are kept for comparison only and are not read through, since the payload need
  // not outlive the call.
  const void* last_signal_payload = nullptr;
  const void* last_hook_payload = nullptr;

 protected:
  void OnOptionChanged(const std::string& name, const void* payload) override {
    last_hook_payload = payload;
    // The cast depends on the kind: a sub-set arrives as a QVObjMap, a single value as a QVObj.
    // Reading one as the other would be undefined behaviour.
    if (GetOptions().at(name).GetKind() == ConfigSetEntry::KIND_SET) {
      hook_sets.push_back(*static_cast<const QVObjMap*>(payload));
    } else {
      hook_values.push_back(*static_cast<const QVObj*>(payload));
    }
  }

 private:
  void OnSignal(const std::string&, const void* payload) {
    ++signals;
    last_signal_payload = payload;
  }
};

class QVConfigurableSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // NotificationManager is shared by the whole process, so the test's name goes into each key,
    // as in "QVConfigurableSetTest.PostChangesSingleValue.Flags". Without it, one test could post
    // to another's entries.
    prefix_ = std::string("QVConfigurableSetTest.") +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".";
  }
  std::string Key(const char* entry) const { return prefix_ + entry; }
  static void Post(const std::string& name, QVObjMap& data) {
    NotificationManager::Instance()->PostNotification(name, data);
  }

  std::string prefix_;
  RecordingSet set_;
};

TEST_F(QVConfigurableSetTest, PostReplacesWholeSubSet) {
  QVObjMap defaults;
  // "C" exists only in the defaults. If a post merged instead of replacing, "C" would survive and
  // the comparison with data would fail.
  defaults["C"] = QVObj(int32_t{3});
  defaults["A"] = QVObj(int32_t{0});
  ASSERT_TRUE(set_.AddOptionSet(Key("Encoder"), defaults));

  QVObjMap data;
  data["A"] = QVObj(int32_t{1});
  data["B"] = QVObj(int32_t{2});
  Post(Key("Encoder"), data);

  EXPECT_EQ(set_.GetOptionSet(Key("Encoder")), data);  // exactly A and B
  ASSERT_EQ(set_.hook_sets.size(), 1u);
  EXPECT_EQ(set_.hook_sets[0], data);
  EXPECT_EQ(set_.signals, 1);
  // Hook and signal are given the same object, not two equal copies.
  EXPECT_EQ(set_.last_signal_payload, set_.last_hook_payload);
}

TEST_F(QVConfigurableSetTest, PostChangesSingleValue) {
  ASSERT_TRUE(set_.AddOption(Key("Flags"), QVObj(uint32_t{0})));
  QVObjMap data;
  data["VALUE"] = QVObj(uint32_t{5});
  // A single value takes "VALUE" alone from the map, so this extra key has no effect.
  data["IGNORED"] = QVObj(true);
  Post(Key("Flags"), data);
  EXPECT_EQ(set_.GetOption(Key("Flags")), QVObj(uint32_t{5}));
  ASSERT_EQ(set_.hook_values.size(), 1u);
  EXPECT_EQ(set_.hook_values[0], QVObj(uint32_t{5}));

  QVObjMap empty;
  Post(Key("Flags"), empty);
  EXPECT_EQ(set_.GetOption(Key("Flags")).GetType(), QVObj::TYPE_NIL);
  // The post looked up "VALUE" in the poster's own map and left a nil entry there, which is why
  // Post takes the map by non-const reference.
  EXPECT_EQ(empty.count("VALUE"), 1u);
}

TEST_F(QVConfigurableSetTest, ReadsOfTheWrongKindOrAbsentNamesThrow) {
  set_.AddOption(Key("Single"), QVObj(int32_t{1}));
  set_.AddOptionSet(Key("Group"), QVObjMap());
  struct Case {
    const char* label;
    std::function<void()> read;
  };
  const Case cases[] = {
      {"GetOption of a sub-set", [&] { set_.GetOption(Key("Group")); }},
      {"GetOptionSet of a single value", [&] { set_.GetOptionSet(Key("Single")); }},
      {"GetOption of an absent name", [&] { set_.GetOption(Key("Absent")); }},
      {"GetOptionSet of an absent name", [&] { set_.GetOptionSet(Key("Absent")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THROW(c.read(), ConfigException);
  }
  // A failed read throws without leaving a placeholder under the absent name.
  EXPECT_EQ(set_.GetOptions().count(Key("Absent")), 0u);
}

TEST_F(QVConfigurableSetTest, NameTakenByEitherKindCannotBeAddedAgain) {
  EXPECT_TRUE(set_.AddOption(Key("Single"), QVObj(int32_t{1})));
  EXPECT_TRUE(set_.AddOptionSet(Key("Group"), QVObjMap()));
  // Both kinds share one set of names. The refused adds must leave the first entry's value and
  // kind as they were.
  EXPECT_FALSE(set_.AddOption(Key("Group"), QVObj(int32_t{2})));
  EXPECT_FALSE(set_.AddOptionSet(Key("Single"), QVObjMap()));
  EXPECT_EQ(set_.GetOption(Key("Single")), QVObj(int32_t{1}));
  EXPECT_EQ(set_.GetOptions().at(Key("Group")).GetKind(), ConfigSetEntry::KIND_SET);
}

TEST_F(QVConfigurableSetTest, RemovedOrDestroyedEntriesReceiveNoPosts) {
  set_.AddOptionSet(Key("Removed"), QVObjMap());
  set_.RemoveOption(Key("Removed"));
  auto doomed = std::make_unique<RecordingSet>();
  doomed->AddOption(Key("Single"), QVObj(int32_t{1}));
  doomed->AddOptionSet(Key("Group"), QVObjMap());
  doomed.reset();

  // A live single value would leave "VALUE" in the posted map, as PostChangesSingleValue shows.
  // For the removed sub-set the signal count of set_ tells whether the post arrived.
  for (const char* entry : {"Removed", "Single", "Group"}) {
    QVObjMap empty;
    Post(Key(entry), empty);
    EXPECT_TRUE(empty.empty()) << entry;
  }
  EXPECT_EQ(set_.signals, 0);
}

TEST(ConfigSetEntryTest, AssignmentSwitchesKindAndCopiesDeeply) {
  ConfigSetEntry entry;
  EXPECT_EQ(entry.GetKind(), ConfigSetEntry::KIND_EMPTY);
  EXPECT_EQ(entry.GetPayload(), nullptr);

  entry = QVObj("text");
  EXPECT_EQ(entry.GetKind(), ConfigSetEntry::KIND_VALUE);
  ConfigSetEntry copy = entry;
  // GetString returns a pointer, so this compares addresses: the copy holds text of its own.
  EXPECT_NE(copy.GetValue()->GetString(), entry.GetValue()->GetString());

  QVObjMap set;
  set["K"] = QVObj(int32_t{1});
  // Assigning a map drops the old value, so GetValue turns null, while copy still holds "text".
  entry = set;
  EXPECT_EQ(entry.GetKind(), ConfigSetEntry::KIND_SET);
  EXPECT_EQ(entry.GetValue(), nullptr);
  EXPECT_EQ(*entry.GetSet(), set);
  EXPECT_STREQ(copy.GetValue()->GetString(), "text");
}

}  // namespace
