/*
 * Uses one registry from several threads at once and checks what must hold in whatever order they
 * run: one winner per type, names that other threads do not disturb, and nothing left after
 * matching removals. The registry holds pointers to locals of the test, so the threads are joined
 * before those go out of scope.
 */
#include "common/FacilityRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/TestGate.h"

namespace {

TEST(FacilityRegistryThreadsTest, OneOfManyClaimsOfATypeSucceeds) {
  constexpr int kThreads = 8;
  FacilityRegistry registry;
  int objects[kThreads] = {};
  std::atomic<int> winners{0};
  TestGate start;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // The gate holds the threads back until all are created, so that their claims fall close
      // together. Each uses its own name, which leaves the type as the only thing they compete
      // for.
      start.WaitOpen();
      if (registry.RegisterObjectIfTypeFree(FacilityType_DesktopFeature,
                                            "Feature" + std::to_string(i), &objects[i])) {
        ++winners;
      }
    });
  }
  start.Open();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(winners, 1);
  EXPECT_NE(registry.GetObject(FacilityType_DesktopFeature), nullptr);
}

TEST(FacilityRegistryThreadsTest, TypedObjectsComeAndGoOnSeveralThreads) {
  FacilityRegistry registry;
  constexpr int kThreads = 4;
  int objects[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Threads 0 and 2 share the desktop type, 1 and 3 the camera type, while no two share a
      // name. Results by name are therefore exact in spite of the other threads.
      const FacilityType type = t % 2 ? FacilityType_CameraFeature : FacilityType_DesktopFeature;
      const std::string name = "Feature" + std::to_string(t);
      for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(registry.RegisterObject(type, name, &objects[t]));
        EXPECT_EQ(registry.GetObject(name), &objects[t]);
        // The result is not checked: the other thread with this type may have registered earlier,
        // in which case its object is the right answer.
        registry.GetObject(type);
        EXPECT_TRUE(registry.UnregisterObject(type, name));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(registry.GetObject(FacilityType_CameraFeature), nullptr);
  EXPECT_EQ(registry.GetObject(FacilityType_DesktopFeature), nullptr);
}

class NullFactory : public FacilityFactory {
 public:
  void* Create(const std::string&) override { return nullptr; }
};

TEST(FacilityRegistryThreadsTest, FactoriesRegisterWhileOthersCreate) {
  FacilityRegistry registry;
  NullFactory factory;
  std::atomic<bool> stop{false};
  std::thread creator([&] {
    while (!stop) {
      // NullFactory gives null just as a missing factory does, so the results tell nothing; the
      // calls are here to overlap with the registrations below.
      registry.Create(FacilityType_AudioEncoder);
      registry.Create("Encoder0");
      registry.GetFactoryNames();
    }
  });
  for (int i = 0; i < 1000; ++i) {
    // With three names in turn, the creator's lookup of "Encoder0" can meet a registered factory
    // in some rounds and none in others.
    const std::string name = "Encoder" + std::to_string(i % 3);
    registry.RegisterFactory(FacilityType_AudioEncoder, name, &factory);
    registry.UnregisterFactory(FacilityType_AudioEncoder, name);
  }
  stop = true;
  creator.join();
  EXPECT_TRUE(registry.GetFactoryNames().empty());
}

}  // namespace
