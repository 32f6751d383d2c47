#include "common/PropertyManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "tests/common/TestGate.h"

namespace {

// Holds its call open until the test opens the gate.
class BlockingObserver : public QVPropertyObserver {
 public:
  void OnPropertyChanged(const std::string&, const QVObj&, const QVObj&) override {
    entered.Open();
    release.WaitOpen();
    calls.fetch_add(1);
  }
  TestGate entered;
  TestGate release;
  std::atomic<int> calls{0};
};

// A removed observer may be destroyed at once: RemoveObserver returns only
// after a call in flight on another thread has ended.
TEST(PropertyManagerThreadsTest, RemoveObserverWaitsForACallInFlight) {
  PropertyManager manager;
  BlockingObserver observer;
  manager.AddProperty("P", QVObj(int32_t{0}));
  manager.AddObserver("P", &observer);

  std::thread setter([&] { manager.SetProperty("P", QVObj(int32_t{1})); });
  ASSERT_TRUE(observer.entered.WaitOpen());
  std::atomic<bool> removed{false};
  auto removal = std::async(std::launch::async, [&] {
    manager.RemoveObserver("P", &observer);
    removed = true;
  });
  // Removal cannot end while the call is held open.
  EXPECT_EQ(std::future_status::timeout, removal.wait_for(std::chrono::milliseconds(50)));
  EXPECT_FALSE(removed.load());
  observer.release.Open();
  removal.get();
  setter.join();
  EXPECT_EQ(1, observer.calls.load());

  manager.SetProperty("P", QVObj(int32_t{2}));
  EXPECT_EQ(1, observer.calls.load());
}

}  // namespace
