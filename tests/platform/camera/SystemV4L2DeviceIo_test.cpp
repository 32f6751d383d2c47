/*
 * Checks, against a temporary folder, which file names are listed as video nodes and in what
 * order.
 */
#include "platform/camera/SystemV4L2DeviceIo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qvplatform {
namespace {

TEST(SystemV4L2DeviceIoTest, ListsVideoNodesInNumberOrder) {
  char folder[] = "/tmp/qv-dev.XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  // Created out of order, and a plain string sort would put video10 before video2.
  for (const char* name : {"video10", "video2", "video0", "videos", "video", "video1x", "media0"})
    std::ofstream(std::string(folder) + "/" + name);

  const std::string base(folder);
  EXPECT_EQ(SystemV4L2DeviceIo(base).DeviceNodes(),
            (std::vector<std::string>{base + "/video0", base + "/video2", base + "/video10"}));
  // A folder that no longer exists must give an empty list.
  std::filesystem::remove_all(base);
  EXPECT_TRUE(SystemV4L2DeviceIo(base).DeviceNodes().empty());
}

}  // namespace
}  // namespace qvplatform
