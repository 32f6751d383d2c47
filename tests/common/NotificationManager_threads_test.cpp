#include "common/NotificationManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/common/TestGate.h"

namespace {

using std::chrono::milliseconds;

// Blocks inside its delivery until released, and notes whether its removal
// had already returned when the delivery ended.
class BlockingReceiver : public QVNotification {
 public:
  void OnNotification(const std::string&, QVObjMap&) override {
    entered.Open();
    release.WaitOpen();
    removal_returned_during_delivery = removal_returned.load();
  }
  TestGate entered;
  TestGate release;
  std::atomic<bool> removal_returned{false};
  bool removal_returned_during_delivery = true;
};

TEST(NotificationManagerThreadsTest, RemovalWaitsForDeliveryInFlight) {
  NotificationManager center;
  BlockingReceiver receiver;
  center.AddNotification("N", &receiver);

  std::thread poster([&] {
    QVObjMap data;
    center.PostNotification("N", data);
  });
  ASSERT_TRUE(receiver.entered.WaitOpen());
  std::thread remover([&] {
    center.RemoveNotification("N", &receiver);
    receiver.removal_returned = true;
  });
  // Give a removal that does not wait the chance to return early.
  std::this_thread::sleep_for(milliseconds(50));
  receiver.release.Open();
  remover.join();
  poster.join();
  EXPECT_FALSE(receiver.removal_returned_during_delivery);
}

// Counts its calls; destroying it while it may still be called is what
// AddressSanitizer and ThreadSanitizer would catch.
class CountingReceiver : public QVNotification {
 public:
  void OnNotification(const std::string&, QVObjMap& data) override {
    data["VALUE"] = QVObj(int32_t{1});
    ++calls;
  }
  std::atomic<int> calls{0};
};

TEST(NotificationManagerThreadsTest, RemovedReceiverIsNeverCalledAgainWhilePostsGoOn) {
  NotificationManager center;
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int i = 0; i < 3; ++i) {
    posters.emplace_back([&] {
      while (!stop) {
        QVObjMap data;
        center.PostNotification("N", data);
      }
    });
  }
  for (int round = 0; round < 300; ++round) {
    auto receiver = std::make_unique<CountingReceiver>();
    center.AddNotification("N", receiver.get());
    center.AddNotification("N", receiver.get());
    center.RemoveNotification("N", receiver.get());
    center.RemoveNotification("N", receiver.get());
    const int calls_at_removal = receiver->calls;
    std::this_thread::yield();
    EXPECT_EQ(receiver->calls, calls_at_removal);
  }
  stop = true;
  for (std::thread& poster : posters) poster.join();
}

// Removes itself once every delivery of the round is inside it, so the
// removals meet deliveries on other threads.
class SelfRemovingReceiver : public QVNotification {
 public:
  SelfRemovingReceiver(NotificationManager* center, int deliveries)
      : center_(center), deliveries_(deliveries) {}
  void OnNotification(const std::string& name, QVObjMap&) override {
    if (++inside_ == deliveries_) all_inside_.Open();
    all_inside_.WaitOpen(milliseconds(5000));
    center_->RemoveNotification(name, this);
  }

 private:
  NotificationManager* center_;
  const int deliveries_;
  std::atomic<int> inside_{0};
  TestGate all_inside_;
};

TEST(NotificationManagerThreadsTest, ReceiversRemovingThemselvesOnSeveralThreadsDoNotDeadlock) {
  constexpr int kPosters = 3;
  NotificationManager center;
  SelfRemovingReceiver receiver(&center, kPosters);
  center.AddNotification("N", &receiver);
  center.AddNotification("N", &receiver);  // one pair more than one removal

  // Every post takes its list before any removal: the receiver holds them all.
  std::vector<std::thread> posters;
  for (int i = 0; i < kPosters; ++i) {
    posters.emplace_back([&] {
      QVObjMap data;
      center.PostNotification("N", data);
    });
  }
  for (std::thread& poster : posters) poster.join();

  QVObjMap data;
  center.PostNotification("N", data);  // nothing left to call; must not block
  SUCCEED();
}

TEST(NotificationManagerThreadsTest, ConcurrentFirstUseYieldsOneCenter) {
  constexpr int kThreads = 8;
  std::vector<NotificationManager*> seen(kThreads, nullptr);
  TestGate start;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.WaitOpen();
      seen[i] = NotificationManager::Instance();
    });
  }
  start.Open();
  for (std::thread& thread : threads) thread.join();
  for (NotificationManager* center : seen) EXPECT_EQ(center, seen[0]);
}

TEST(NotificationManagerThreadsTest, AddRemoveAndPostFromManyThreads) {
  NotificationManager center;
  CountingReceiver receivers[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string name = t % 2 ? "Odd" : "Even";
      for (int i = 0; i < 500; ++i) {
        center.AddNotification(name, &receivers[t]);
        QVObjMap data;
        center.PostNotification(name, data);
        center.RemoveNotification(name, &receivers[t]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Each thread's own receiver was registered during each of its posts.
  for (CountingReceiver& receiver : receivers) EXPECT_GE(receiver.calls, 500);
}

}  // namespace
