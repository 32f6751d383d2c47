/*
 * Checks on one thread whom NotificationManager calls and in what order, also when a receiver
 * adds, removes, posts or throws during its call. The receivers write their tags into one journal,
 * so a single comparison shows who was called, how often and in which order. The same name and
 * receiver may be registered repeatedly: each pair brings a call of its own, and a removal takes
 * away the earliest one.
 */
#include "common/NotificationManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Writes its tag into a shared journal, then runs its action, if any.
class JournalReceiver : public QVNotification {
 public:
  JournalReceiver(const std::string& tag, std::vector<std::string>* journal)
      : tag_(tag), journal_(journal) {}
  void OnNotification(const std::string& name, QVObjMap& data) override {
    // Written before the action runs, so a receiver that throws is still in the journal, and one
    // that posts comes before those it reaches.
    journal_->push_back(tag_);
    if (action) action(name, data);
  }
  std::function<void(const std::string&, QVObjMap&)> action;

 private:
  std::string tag_;
  std::vector<std::string>* journal_;
};

class NotificationManagerTest : public ::testing::Test {
 protected:
  std::vector<std::string> Post(const std::string& name = "N") {
    // Clearing here makes each result cover one post. Nested posts go to center_ directly and so
    // add to the same journal.
    journal_.clear();
    QVObjMap data;
    center_.PostNotification(name, data);
    return journal_;
  }
  typedef std::vector<std::string> Journal;

  NotificationManager center_;
  Journal journal_;
  JournalReceiver a_{"A", &journal_};
  JournalReceiver b_{"B", &journal_};
  JournalReceiver c_{"C", &journal_};
};

TEST_F(NotificationManagerTest, DeliversInRegistrationOrderAndRemovesEarliestPair) {
  center_.AddNotification("N", &a_);
  center_.AddNotification("N", &b_);
  center_.AddNotification("N", &a_);
  center_.AddNotification("Other", &c_);
  EXPECT_EQ(Post(), (Journal{"A", "B", "A"}));

  center_.RemoveNotification("N", &a_);
  EXPECT_EQ(Post(), (Journal{"B", "A"}));

  center_.RemoveNotification("N", &c_);  // not registered under "N": nothing
  EXPECT_EQ(Post(), (Journal{"B", "A"}));
  EXPECT_EQ(Post("Other"), (Journal{"C"}));
}

TEST_F(NotificationManagerTest, ReceiverRemovingItselfFinishesItsCallAndIsNotCalledAgain) {
  bool finished = false;
  a_.action = [&](const std::string& name, QVObjMap&) {
    center_.RemoveNotification(name, &a_);  // must not wait for its own delivery
    finished = true;
  };
  center_.AddNotification("N", &a_);
  center_.AddNotification("N", &b_);
  center_.AddNotification("N", &a_);

  // The first pair is removed during the first call; the second pair stays,
  // so the same post still reaches it.
  EXPECT_EQ(Post(), (Journal{"A", "B", "A"}));
  EXPECT_TRUE(finished);
  // Each of the two calls of A removed one pair, so B alone is registered now.
  a_.action = nullptr;
  EXPECT_EQ(Post(), (Journal{"B"}));
}

TEST_F(NotificationManagerTest, ReceiverAddedDuringPostWaitsForTheNextPost) {
  a_.action = [&](const std::string& name, QVObjMap&) {
    center_.AddNotification(name, &c_);
    // Has to be the last statement: it destroys the lambda that is running, so the captures must
    // not be used after it. It also keeps the second post from adding c_ again.
    a_.action = nullptr;
  };
  center_.AddNotification("N", &a_);
  center_.AddNotification("N", &b_);
  EXPECT_EQ(Post(), (Journal{"A", "B"}));
  EXPECT_EQ(Post(), (Journal{"A", "B", "C"}));
}

TEST_F(NotificationManagerTest, ReceiverRemovedDuringPostIsNotCalledAfterRemovalReturned) {
  // Unlike an addition, a removal takes effect on the post already under way: c_ was registered
  // when it began, yet is skipped.
  a_.action = [&](const std::string& name, QVObjMap&) { center_.RemoveNotification(name, &c_); };
  center_.AddNotification("N", &a_);
  center_.AddNotification("N", &b_);
  center_.AddNotification("N", &c_);
  EXPECT_EQ(Post(), (Journal{"A", "B"}));
}

TEST_F(NotificationManagerTest, ReceiversShareThePostersMap) {
  a_.action = [](const std::string&, QVObjMap& data) { data["SEEN"] = QVObj(int32_t{1}); };
  QVObj seen_by_b;
  b_.action = [&](const std::string&, QVObjMap& data) { seen_by_b = data["SEEN"]; };
  center_.AddNotification("N", &a_);
  center_.AddNotification("N", &b_);

  QVObjMap data;
  data["VALUE"] = QVObj("v");
  center_.PostNotification("N", data);
  EXPECT_EQ(seen_by_b, QVObj(int32_t{1}));
  // VALUE came from the poster and SEEN from A, so the receivers worked on this very map and not
  // on a copy.
  EXPECT_EQ(data.size(), 2u);
}

TEST_F(NotificationManagerTest, PostToNameWithoutReceiversLeavesDataAlone) {
  center_.AddNotification("N", &a_);
  QVObjMap data;
  data["VALUE"] = QVObj(int32_t{9});
  center_.PostNotification("Nobody", data);
  EXPECT_TRUE(journal_.empty());
  // Asserted before the lookup, because operator[] would insert a missing key.
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data["VALUE"], QVObj(int32_t{9}));
}

TEST_F(NotificationManagerTest, ExceptionSkipsLaterReceiversAndLeavesRegistrationsUsable) {
  a_.action = [](const std::string&, QVObjMap&) { throw std::runtime_error("receiver failed"); };
  center_.AddNotification("N", &a_);
  center_.AddNotification("N", &b_);
  EXPECT_THROW(Post(), std::runtime_error);
  // Post threw before it could return the journal, so the member is read directly. B is missing
  // because the exception ended the post.
  EXPECT_EQ(journal_, (Journal{"A"}));

  a_.action = nullptr;
  EXPECT_EQ(Post(), (Journal{"A", "B"}));
  // If the exception had left the delivery of A marked as running, a removal that waits for
  // deliveries could block here.
  center_.RemoveNotification("N", &a_);
  EXPECT_EQ(Post(), (Journal{"B"}));
}

TEST_F(NotificationManagerTest, ReceiverMayPostFromInsideItsCall) {
  a_.action = [&](const std::string& name, QVObjMap&) {
    if (name == "Outer") {
      QVObjMap inner;
      // The inner post finishes within the outer call, which puts B in the journal before Post
      // returns. A lock held around deliveries, unless recursive, would deadlock here.
      center_.PostNotification("Inner", inner);
    }
  };
  center_.AddNotification("Outer", &a_);
  center_.AddNotification("Inner", &b_);
  EXPECT_EQ(Post("Outer"), (Journal{"A", "B"}));
}

TEST(NotificationManagerInstanceTest, IsOneCenterPerProcess) {
  EXPECT_NE(NotificationManager::Instance(), nullptr);
  EXPECT_EQ(NotificationManager::Instance(), NotificationManager::Instance());
}

}  // namespace
