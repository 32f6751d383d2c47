/*
 * Pins down how Event behaves on one thread. The first constructor argument selects manual reset,
 * the second the initial state; a successful wait clears an automatic event and leaves a manual
 * one set. The deadline arithmetic is checked apart, with fixed times in place of a clock.
 */
#include "common/Event.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(EventDeadlineTest, CarriesNanosecondsIntoSeconds) {
  struct Case {
    const char* label;
    timespec now;
    int32_t milliseconds;
    timespec expected;
  };
  const Case cases[] = {
      {"12:00:00.600 plus 1500 ms", {43200, 600000000}, 1500, {43202, 100000000}},
      {"exactly one second of carry", {10, 500000000}, 500, {11, 0}},
      {"no carry", {10, 0}, 999, {10, 999000000}},
      {"one nanosecond below a carry", {0, 999999999}, 1, {1, 999999}},
      {"zero", {7, 123}, 0, {7, 123}},
      {"whole minutes", {5, 0}, 60000, {65, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // tv_nsec has to stay below 1000000000: 600000000 plus the 500 ms part of 1500 ms gives
    // 1100000000, so one second is carried and 43200 becomes 43202 with 100000000 left.
    const timespec deadline = Event::DeadlineAfter(c.now, c.milliseconds);
    EXPECT_EQ(deadline.tv_sec, c.expected.tv_sec);
    EXPECT_EQ(deadline.tv_nsec, c.expected.tv_nsec);
  }
}

TEST(EventTest, ZeroWaitOnUnsignalledEventFails) {
  Event automatic(false, false);
  Event manual(true, false);
  EXPECT_FALSE(automatic.Wait(0));
  EXPECT_FALSE(manual.Wait(0));
}

TEST(EventTest, AutomaticEventIsConsumedByOneWait) {
  Event event(false, false);
  ASSERT_TRUE(event.Set());
  // -1 waits without limit, so a lost Set would hang here instead of failing.
  EXPECT_TRUE(event.Wait(-1));
  EXPECT_FALSE(event.Wait(10));
}

TEST(EventTest, ManualEventStaysSignalled) {
  Event event(true, false);
  ASSERT_TRUE(event.Set());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(-1));
  EXPECT_TRUE(event.Wait(10));
}

TEST(EventTest, InitiallySignalledEventsStartSet) {
  Event automatic(false, true);
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));
  Event manual(true, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
}

}  // namespace
