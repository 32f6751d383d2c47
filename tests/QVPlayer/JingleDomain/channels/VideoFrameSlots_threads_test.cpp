// The hand-over of frame slots between the receiver thread and the reader.

#include "QVPlayer/JingleDomain/channels/VideoFrameSlots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/channels/VideoFragmentTrailer.h"

namespace {

using qvjingle::VideoFrameDescriptor;
using qvjingle::VideoFrameSlots;

std::vector<uint8_t> Fragment(uint32_t frame) {
  std::vector<uint8_t> payload(1 + qvjingle::VideoFragmentTrailer::kSize);
  payload[0] = static_cast<uint8_t>(frame);
  qvjingle::VideoFragmentTrailer trailer;
  trailer.frame_number = frame;
  trailer.frame_length = 1;
  trailer.Write(payload.data() + 1);
  return payload;
}

// Ten unread frames fill every slot (the tenth is handed over when the
// eleventh starts): the eleventh waits for a slot until the reader takes
// the oldest, and Close ends such a wait.
TEST(VideoFrameSlotsThreadsTest, TheEleventhUnreadFrameWaitsForTheReader) {
  VideoFrameSlots slots;
  for (uint32_t frame = 1; frame <= 10; ++frame) {
    const auto f = Fragment(frame);
    slots.OnFragment(f.data(), f.size());
  }
  std::atomic<bool> passed{false};
  std::thread receiver([&] {
    const auto f = Fragment(11);
    slots.OnFragment(f.data(), f.size());
    passed = true;
  });
  // The receiver cannot pass while every slot is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(passed.load());
  VideoFrameDescriptor frame;
  ASSERT_TRUE(slots.ReadFrame(&frame, std::chrono::seconds(10)));
  EXPECT_EQ(frame.frame_number, 1);
  receiver.join();
  EXPECT_TRUE(passed.load());
  for (int expected = 2; expected <= 10; ++expected) {
    ASSERT_TRUE(slots.ReadFrame(&frame, std::chrono::seconds(10)));
    EXPECT_EQ(frame.frame_number, expected);
    EXPECT_EQ(frame.data[0], expected);
  }

  // Full again, and this time nobody reads: Close lets the receiver go.
  for (uint32_t frame_number = 12; frame_number <= 20; ++frame_number) {
    const auto f = Fragment(frame_number);
    slots.OnFragment(f.data(), f.size());
  }
  std::thread stuck([&] {
    const auto f = Fragment(21);
    slots.OnFragment(f.data(), f.size());
  });
  slots.Close();
  stuck.join();
}

}  // namespace
