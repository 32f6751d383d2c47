/*
 * Exercises a PropertyManager through two observers that write into one shared journal. Because
 * both use the same journal, its contents show who was called and in which order. The tests
 * compare the journal as a whole, so a missing, extra or misplaced call fails alike.
 */
#include "common/PropertyManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/common/QVObjPrinter.h"

namespace {

// Writes every change it hears into a shared journal as "tag:old->new".
class JournalObserver : public QVPropertyObserver {
 public:
  JournalObserver(const std::string& tag, std::vector<std::string>* journal)
      : tag_(tag), journal_(journal) {}
  void OnPropertyChanged(const std::string& name, const QVObj& old_value,
                         const QVObj& new_value) override {
    journal_->push_back(tag_ + ":" + name + ":" + old_value.ToString() + "->" +
                        new_value.ToString());
    // The journal line is written first, so changes made by the action are logged after the change
    // that caused them.
    if (action) action();
  }
  std::function<void()> action;

 private:
  std::string tag_;
  std::vector<std::string>* journal_;
};

typedef std::vector<std::string> Journal;

class PropertyManagerTest : public ::testing::Test {
 protected:
  PropertyManager manager_;
  Journal journal_;
  JournalObserver a_{"A", &journal_};
  JournalObserver b_{"B", &journal_};
};

TEST_F(PropertyManagerTest, AddsOnceAndNeverCreatesOnAWrite) {
  QVObj value;
  // The write to an unknown name is refused, and the read after it shows that it left no entry
  // behind.
  EXPECT_FALSE(manager_.SetProperty("Volume", QVObj(int32_t{3})));
  EXPECT_FALSE(manager_.GetProperty("Volume", &value));

  EXPECT_TRUE(manager_.AddProperty("Volume", QVObj(int32_t{1})));
  EXPECT_FALSE(manager_.AddProperty("Volume", QVObj(int32_t{9})));
  ASSERT_TRUE(manager_.GetProperty("Volume", &value));
  EXPECT_EQ(QVObj(int32_t{1}), value);
}

TEST_F(PropertyManagerTest, ReportsOnlyRealChangesInRegistrationOrder) {
  manager_.AddProperty("P", QVObj(int32_t{7}));
  manager_.AddObserver("P", &a_);
  manager_.AddObserver("P", &b_);
  manager_.AddObserver("P", &a_);  // twice: called twice
  manager_.AddObserver("Other", &b_);

  struct Case {
    const char* what;
    QVObj value;
    Journal expected;
  };
  // The order of the cases matters, since each starts from the value the last one left: int32 7,
  // then uint32 7, then "seven". The second case logs "7->7" because ToString leaves out the type,
  // which is all that changed.
  const Case cases[] = {
      {"same value", QVObj(int32_t{7}), {}},
      {"uint32 of the same number is another type",
       QVObj(uint32_t{7}),
       {"A:P:7->7", "B:P:7->7", "A:P:7->7"}},
      {"a new text", QVObj("seven"), {"A:P:7->seven", "B:P:7->seven", "A:P:7->seven"}},
      {"the same text again", QVObj(std::string("seven")), {}},
  };
  for (const Case& c : cases) {
    journal_.clear();
    EXPECT_TRUE(manager_.SetProperty("P", c.value)) << c.what;
    EXPECT_EQ(c.expected, journal_) << c.what;
  }

  // The registrations A, B, A become B, A. Dropping the last pair instead would leave A, B and
  // fail the comparison below.
  manager_.RemoveObserver("P", &a_);  // the earliest pair only
  journal_.clear();
  manager_.SetProperty("P", QVObj(true));
  EXPECT_EQ((Journal{"B:P:seven->true", "A:P:seven->true"}), journal_);
}

TEST_F(PropertyManagerTest, RemovingThePropertyDropsItsObservers) {
  manager_.AddProperty("P", QVObj(int32_t{1}));
  manager_.AddObserver("P", &a_);
  manager_.RemoveProperty("P");
  EXPECT_FALSE(manager_.SetProperty("P", QVObj(int32_t{2})));

  EXPECT_TRUE(manager_.AddProperty("P", QVObj(int32_t{1})));
  // The write succeeds on the new property, yet a_ stays silent because its registration went with
  // the old one.
  EXPECT_TRUE(manager_.SetProperty("P", QVObj(int32_t{2})));
  EXPECT_TRUE(journal_.empty());
}

TEST_F(PropertyManagerTest, AnObserverMaySetPropertiesAndRemoveItself) {
  manager_.AddProperty("P", QVObj(int32_t{0}));
  manager_.AddProperty("Echo", QVObj(int32_t{0}));
  manager_.AddObserver("P", &a_);
  manager_.AddObserver("Echo", &b_);
  // Setting P to 5 logs A, then the action copies 5 to Echo, which logs B inside the same call. By
  // the time P becomes 6, a_ is unregistered, so nothing is logged and Echo keeps 5.
  a_.action = [this] {
    QVObj current;
    ASSERT_TRUE(manager_.GetProperty("P", &current));
    manager_.SetProperty("Echo", current);
    manager_.RemoveObserver("P", &a_);  // from inside its own call: no self-wait
  };
  manager_.SetProperty("P", QVObj(int32_t{5}));
  manager_.SetProperty("P", QVObj(int32_t{6}));
  EXPECT_EQ((Journal{"A:P:0->5", "B:Echo:0->5"}), journal_);
}

}  // namespace
