// When a paced video reader takes its pictures, on a driven clock.
#include "QVVideoStream/VideoStreamProducer/VSPictureSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int64_t kMs = 1000000;  // nanoseconds
constexpr int64_t kSecond = 1000 * kMs;

// Ten minutes of a reader whose waits end up to 3 ms late and whose
// captures take up to 4 ms (together less than a picture's time at 120 a
// second): it takes exactly the pictures the rate states, none before its
// time, each on the stated rate's schedule.
TEST(VSPictureSchedule, APlayHoldsTheRateItStatesForTenMinutes) {
  for (int rate : {10, 35, 60, 120}) {
    SCOPED_TRACE(rate);
    VSPictureSchedule schedule(VSPictureRate::Paced(rate));
    const int64_t start = 123 * kSecond;  // the steady clock's origin is any
    uint32_t noise = 99;
    int64_t now = start;
    int64_t taken = 0;
    for (;;) {
      const int64_t due = schedule.NextDue(now);
      if (due >= start + 600 * kSecond) break;
      ASSERT_EQ(due, start + taken * kSecond / rate) << "picture " << taken;
      noise = noise * 1103515245u + 12345u;
      now = std::max(now, due) + static_cast<int64_t>((noise >> 8) % 3001) * 1000;  // the wait ends
      now += static_cast<int64_t>((noise >> 4) % 4001) * 1000;                      // the capture
      ++taken;
    }
    EXPECT_EQ(taken, 600 * rate);
  }
}

// A picture taken late by less than a picture's time keeps the schedule (the
// next wait is shorter); one later than that gives up the times it missed
// instead of making them up in a burst.
TEST(VSPictureSchedule, APictureLateByMoreThanItsTimeGivesUpTheTimesMissed) {
  VSPictureSchedule schedule(VSPictureRate::Paced(10));
  EXPECT_EQ(schedule.NextDue(0), 0);
  EXPECT_EQ(schedule.NextDue(10 * kMs), 100 * kMs);
  EXPECT_EQ(schedule.NextDue(150 * kMs), 200 * kMs);
  EXPECT_EQ(schedule.NextDue(290 * kMs), 300 * kMs);
  EXPECT_EQ(schedule.NextDue(730 * kMs), 700 * kMs);  // 400, 500 and 600 ms missed
  EXPECT_EQ(schedule.NextDue(731 * kMs), 800 * kMs);
}

TEST(VSPictureSchedule, AnUnpacedPlayHasEveryPictureDueAtOnce) {
  VSPictureSchedule schedule(VSPictureRate::Unpaced(35));
  for (int64_t now : {int64_t{0}, int64_t{1}, int64_t{1}, 5 * kSecond}) EXPECT_EQ(schedule.NextDue(now), now);
}

// Days into a play the due times are still exact.
TEST(VSPictureSchedule, DueTimesStayExactDaysIntoAPlay) {
  VSPictureSchedule schedule(VSPictureRate::Paced(35));
  const int64_t threeDays = int64_t{3} * 86400 * kSecond;
  EXPECT_EQ(schedule.NextDue(0), 0);
  EXPECT_EQ(schedule.NextDue(threeDays + 10 * kMs), threeDays);
  EXPECT_EQ(schedule.NextDue(threeDays + 11 * kMs), threeDays + kSecond / 35);
}

}  // namespace
