/*
 * Checks the translator between the core's NotificationManager and interface observers in both
 * directions: a post on the center arrives as a UiDictionary, and a dictionary posted through the
 * translator arrives as a QVObjMap. The fixture owns both ends. Observers made by Recording append
 * their tag to heard_ and keep the latest payload in last_, so calls are counted from one and
 * contents read from the other. Core receivers are local structs registered by raw pointer, so
 * each test takes its own off the center before the struct goes out of scope.
 */
#include "app/bridges/NotificationTranslatorApple.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/NotificationManager.h"

namespace {

class NotificationTranslatorAppleTest : public ::testing::Test {
 protected:
  NotificationReceiverApple::Observer Recording(const std::string& tag) {
    return [this, tag](const UiDictionary& data) {
      heard_.push_back(tag);
      last_ = data;
    };
  }
  void CorePost(const std::string& name, QVObjMap data) { center_.PostNotification(name, data); }

  NotificationManager center_;
  // Takes the center's address, so it stays declared after center_: members are destroyed in
  // reverse order and the translator goes first.
  NotificationTranslatorApple translator_{&center_};
  std::vector<std::string> heard_;
  UiDictionary last_;
};

TEST_F(NotificationTranslatorAppleTest, CorePostsArriveAsDictionaries) {
  int domain = 0;
  translator_.AddNotification("QV_Notification_LanDomain_Status_Changed", Recording("A"));
  QVObjMap data;
  data["STATE"] = QVObj(int32_t{1});
  data["DOMAINHANDLE"] = QVObj(static_cast<void*>(&domain));
  CorePost("QV_Notification_LanDomain_Status_Changed", data);
  ASSERT_EQ(std::vector<std::string>{"A"}, heard_);
  EXPECT_EQ(1, last_["STATE"].AsInt64());
  EXPECT_EQ(&domain, last_["DOMAINHANDLE"].info_data());
}

TEST_F(NotificationTranslatorAppleTest, InterfacePostsReachCoreReceivers) {
  struct Core : QVNotification {
    void OnNotification(const std::string&, QVObjMap& data) override { seen = data; }
    QVObjMap seen;
  } core;
  center_.AddNotification("QV_Feature_Video_FPS", &core);
  EXPECT_TRUE(translator_.PostNotification("QV_Feature_Video_FPS", {{"VALUE", UiValue::Int32(0)}}));
  EXPECT_EQ(QVObj(int32_t{0}), core.seen["VALUE"]);
  center_.RemoveNotification("QV_Feature_Video_FPS", &core);
}

TEST_F(NotificationTranslatorAppleTest, EachHandleIsOneRegistration) {
  auto first = translator_.AddNotification("N", Recording("A"));
  translator_.AddNotification("N", Recording("A"));
  CorePost("N", {});
  EXPECT_EQ((std::vector<std::string>{"A", "A"}), heard_);

  translator_.RemoveNotification("N", first);
  translator_.RemoveNotification("N", first);  // already gone: nothing
  heard_.clear();
  CorePost("N", {});
  EXPECT_EQ(std::vector<std::string>{"A"}, heard_);
}

TEST_F(NotificationTranslatorAppleTest, AnObserverMayRemoveItselfWhileCalled) {
  // Declared ahead of the registration so that the lambda can capture it by reference; it holds
  // the real handle by the time the first post runs the lambda.
  NotificationTranslatorApple::Handle self = nullptr;
  self = translator_.AddNotification("N", [&](const UiDictionary&) {
    heard_.push_back("self");
    translator_.RemoveNotification("N", self);  // freed after this call, not during it
    heard_.push_back("still here");
  });
  CorePost("N", {});
  CorePost("N", {});
  // One call leaves two entries; a registration that survived its own removal would leave four
  // after the second post.
  EXPECT_EQ((std::vector<std::string>{"self", "still here"}), heard_);
}

TEST_F(NotificationTranslatorAppleTest, AThrowingCoreReceiverFailsThePostWithoutUnwinding) {
  struct Throwing : QVNotification {
    void OnNotification(const std::string&, QVObjMap&) override {
      throw std::runtime_error("option type mismatch");
    }
  } thrower;
  center_.AddNotification("QV_Desktop_Extended", &thrower);
  // The exception starts inside the center's delivery and has to come back as false; if it escaped
  // PostNotification, this expectation would fail.
  EXPECT_FALSE(translator_.PostNotification("QV_Desktop_Extended", {{"VALUE", UiValue::Bool(true)}}));
  center_.RemoveNotification("QV_Desktop_Extended", &thrower);
}

}  // namespace
