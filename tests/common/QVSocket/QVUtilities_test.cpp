#include "common/QVSocket/QVUtilities.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

struct FitCase {
  int src_w, src_h, box_w, box_h;
  int fit_w, fit_h;  // FitSizeKeepAspect
  int x, y;          // CenterOffsets of the fitted size
};

TEST(QVUtilitiesTest, FitKeepsTheAspectAndCentresInTheBox) {
  const FitCase cases[] = {
      {1280, 1024, 1920, 1080, 1350, 1080, 285, 0},  // too tall: height bound
      {1920, 1080, 1280, 800, 1280, 720, 0, 40},     // too wide: width bound
      {1920, 1080, 1920, 1080, 1920, 1080, 0, 0},    // same size
      {640, 480, 1280, 960, 1280, 960, 0, 0},        // same aspect, scaled up
      {1000, 1000, 999, 500, 500, 500, 249, 0},      // odd margin rounds toward zero
      {0, 0, 1280, 720, 1280, 720, 0, 0},            // no size: fills the box
      {1280, 0, 1280, 720, 1280, 720, 0, 0},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.src_w << "x" << c.src_h << " in " << c.box_w << "x" << c.box_h);
    int w = -1, h = -1;
    FitSizeKeepAspect(c.src_w, c.src_h, c.box_w, c.box_h, &w, &h);
    EXPECT_EQ(w, c.fit_w);
    EXPECT_EQ(h, c.fit_h);
    int x = -1, y = -1;
    CenterOffsets(w, h, c.box_w, c.box_h, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

TEST(QVUtilitiesTest, HeightFarBeyondTheBoxIsBoundByTheBox) {
  int w = -1, h = -1;
  FitSizeKeepAspect(1, 100000, 100000, 1080, &w, &h);
  EXPECT_EQ(h, 1080);
  EXPECT_EQ(w, 0);
}

TEST(QVUtilitiesTest, MillisecondClockDifferencesSurviveTheWrap) {
  // 4294967 s and 295 ms is the last millisecond before 2^32.
  const int32_t before = TimeMsFromClock(4294967, 295000000);
  const int32_t after = TimeMsFromClock(4294967, 545000000);
  EXPECT_EQ(static_cast<uint32_t>(before), UINT32_MAX);
  EXPECT_EQ(static_cast<uint32_t>(after), 249u);
  EXPECT_EQ(TimeDiffMs(after, before), 250);
  EXPECT_EQ(TimeDiffMs(before, after), -250);
  EXPECT_EQ(TimeMsFromClock(1, 999999999), 1999);
}

TEST(QVUtilitiesTest, GetTimeMsFollowsTheWallClock) {
  const int32_t start = GetTimeMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const int32_t elapsed = TimeDiffMs(GetTimeMs(), start);
  EXPECT_GE(elapsed, 249);
  EXPECT_LT(elapsed, 60000);
}

TEST(QVUtilitiesTest, CpuCountHonoursTheAffinity) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  int restricted_count = 0;
  // The affinity of a thread of its own, so the rest of the process keeps all.
  std::thread probe([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof(one), &one) == 0) restricted_count = GetCpuCount();
  });
  probe.join();
  EXPECT_EQ(restricted_count, 1);
  EXPECT_EQ(GetCpuCount(), CPU_COUNT(&allowed));
}

}  // namespace
