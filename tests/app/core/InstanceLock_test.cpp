#include "app/core/InstanceLock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

// One holder at a time; the next takes the lock once the holder is gone.
// The folder is made when it is missing (a first run has no settings yet).
TEST(InstanceLockTest, OneHolderAtATime) {
  char pattern[] = "/tmp/qv-instance-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string folder = std::string(pattern) + "/config/qvsender";
  bool held_elsewhere = true;
  std::string error;
  std::unique_ptr<InstanceLock> first = InstanceLock::Take(folder, &held_elsewhere, &error);
  ASSERT_NE(nullptr, first) << error;
  EXPECT_FALSE(held_elsewhere);

  EXPECT_EQ(nullptr, InstanceLock::Take(folder, &held_elsewhere, &error));
  EXPECT_TRUE(held_elsewhere);

  first.reset();
  EXPECT_NE(nullptr, InstanceLock::Take(folder, &held_elsewhere, &error));
  EXPECT_FALSE(held_elsewhere);

  // A place where no file can be made holds no lock of anybody's.
  EXPECT_EQ(nullptr, InstanceLock::Take("/proc/qv-no-such-folder", &held_elsewhere, &error));
  EXPECT_FALSE(held_elsewhere);
  EXPECT_FALSE(error.empty());
  std::filesystem::remove_all(pattern);
}

}  // namespace
