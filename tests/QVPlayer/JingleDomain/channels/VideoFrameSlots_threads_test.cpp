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

// A whole frame of one fragment, each byte the frame number's.
std::vector<uint8_t> Fragment(uint32_t frame) {
  constexpr size_t kLength = 64;
  std::vector<uint8_t> payload(kLength + qvjingle::VideoFragmentTrailer::kSize,
                               static_cast<uint8_t>(frame));
  qvjingle::VideoFragmentTrailer trailer;
  trailer.frame_number = frame;
  trailer.frame_length = kLength;
  trailer.Write(payload.data() + kLength);
  return payload;
}

bool Holds(const VideoFrameDescriptor& frame, int number) {
  for (int i = 0; i < frame.frame_length; ++i) {
    if (frame.data[i] != static_cast<uint8_t>(number)) return false;
  }
  return frame.frame_number == number && frame.frame_length > 0;
}

template <class Condition>
bool EventuallyTrue(Condition done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Ten unread frames fill every slot (the tenth is handed over when the
// eleventh starts): the eleventh waits for a slot until the reader is done
// with the oldest, which it is at its next read, so a frame's bytes stay as
// they were while the reader holds them; Close ends such a wait. A slot
// freed at the read itself let the waiting receiver write the eleventh
// frame over the first while the reader was being given it.
TEST(VideoFrameSlotsThreadsTest, TheEleventhUnreadFrameWaitsUntilTheReaderIsDoneWithTheOldest) {
  VideoFrameSlots slots;
  for (uint32_t frame = 1; frame <= 10; ++frame) {
    const auto f = Fragment(frame);
    slots.OnFragment(f.data(), f.size());
  }
  std::atomic<uint32_t> started{10};  // the last frame the receiver has a slot for
  std::thread receiver([&] {
    for (uint32_t frame = 11; frame <= 12; ++frame) {
      const auto f = Fragment(frame);
      slots.OnFragment(f.data(), f.size());
      started = frame;
    }
  });
  // A failed assertion leaves early: the receiver must not stay waiting.
  struct CloseAndJoin {
    VideoFrameSlots& slots;
    std::thread& thread;
    ~CloseAndJoin() {
      slots.Close();
      if (thread.joinable()) thread.join();
    }
  } release_receiver{slots, receiver};
  VideoFrameDescriptor first;
  ASSERT_TRUE(slots.ReadFrame(&first, std::chrono::seconds(10)));
  // The receiver cannot pass while the reader holds the oldest frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(started.load(), 10u);
  EXPECT_TRUE(Holds(first, 1));

  // The next read gives the first frame's slot to the eleventh, and only
  // that one: the second frame is the reader's now.
  VideoFrameDescriptor second;
  ASSERT_TRUE(slots.ReadFrame(&second, std::chrono::seconds(10)));
  ASSERT_TRUE(EventuallyTrue([&] { return started.load() >= 11; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(started.load(), 11u);
  EXPECT_TRUE(Holds(second, 2));
  for (int expected = 3; expected <= 11; ++expected) {
    VideoFrameDescriptor frame;
    ASSERT_TRUE(slots.ReadFrame(&frame, std::chrono::seconds(10)));
    EXPECT_TRUE(Holds(frame, expected)) << "frame " << expected;
  }
  receiver.join();
  EXPECT_EQ(started.load(), 12u);

  // Full again (the eleventh read is still held), and this time nobody
  // reads: Close lets the receiver go.
  for (uint32_t frame_number = 13; frame_number <= 20; ++frame_number) {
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
