// The video channel over the real RTP library and its loopback hops: frames
// written on a sending channel are read whole from a receiving one.

#include "QVPlayer/JingleDomain/channels/QVJingleVideoChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/QVPlayer/JingleDomain/channels/RtpChannelTestSupport.h"

namespace {

using qvjingle::QVJingleVideoChannel;
using qvjingle::VideoFrameDescriptor;
using qvtest::DirectInterface;

std::string Picture(size_t length, int seed) {
  std::string frame(length, '\0');
  for (size_t i = 0; i < length; ++i) frame[i] = static_cast<char>((i * 31 + seed * 7 + i / 977) & 0xff);
  return frame;
}

// Reads frames until `count` came or a read found none for a second.
std::vector<std::string> ReadFrames(QVJingleVideoChannel* channel, size_t count,
                                    std::vector<int>* numbers = nullptr) {
  std::vector<std::string> frames;
  while (frames.size() < count) {
    VideoFrameDescriptor frame;
    size_t read = 0;
    int error = 0;
    if (channel->ReadAll(&frame, sizeof(frame), &read, &error, 1) != talk_base::SR_SUCCESS) break;
    EXPECT_EQ(read, sizeof(frame));
    frames.emplace_back(reinterpret_cast<const char*>(frame.data), frame.frame_length);
    if (numbers) numbers->push_back(frame.frame_number);
  }
  return frames;
}

TEST(QVJingleVideoChannelTest, LargeFramesCrossTheHopsWhole) {
  QVJingleVideoChannel receiver(false);
  ASSERT_TRUE(receiver.ok());
  QVJingleVideoChannel sender(true);
  ASSERT_TRUE(sender.ok());
  DirectInterface out([&](const char* data, size_t length) { receiver.OnPacketReceived(data, length); });
  sender.SetInterface(&out);

  size_t written = 5;
  int error = 0;
  const std::string early = Picture(1000, 0);
  EXPECT_EQ(sender.WriteAll(early.data(), early.size(), &written, &error), talk_base::SR_BLOCK);
  EXPECT_EQ(written, 0u);
  sender.SetSend(true);

  // The last frame is handed over when a later one starts: one more goes.
  const std::vector<std::string> sent = {Picture(300000, 1), Picture(1, 2), Picture(2016, 3),
                                         Picture(2017, 4), Picture(65536, 5)};
  std::thread writer([&] {
    for (size_t i = 0; i <= sent.size(); ++i) {
      const std::string frame = i < sent.size() ? sent[i] : Picture(10, 9);
      size_t frame_written = 0;
      int frame_error = 0;
      EXPECT_EQ(sender.WriteAll(frame.data(), frame.size(), &frame_written, &frame_error),
                talk_base::SR_SUCCESS);
      EXPECT_EQ(frame_written, frame.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  std::vector<int> numbers;
  const std::vector<std::string> received = ReadFrames(&receiver, sent.size(), &numbers);
  writer.join();
  ASSERT_EQ(received.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_TRUE(received[i] == sent[i]) << "frame " << i;
    EXPECT_EQ(numbers[i], static_cast<int>(i + 1));
  }
  // Every datagram through the hop stayed within the packet limit.
  for (const std::string& packet : out.Packets()) EXPECT_LE(packet.size(), 2048u);
  sender.SetInterface(nullptr);
}

TEST(QVJingleVideoChannelTest, ReadsAndWritesThatCannotBeServed) {
  QVJingleVideoChannel receiver(false);
  ASSERT_TRUE(receiver.ok());
  VideoFrameDescriptor frame;
  size_t read = 3;
  int error = 0;
  // No frame within the read's wait: blocked, nothing read.
  EXPECT_EQ(receiver.ReadAll(&frame, sizeof(frame), &read, &error, 1), talk_base::SR_BLOCK);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(receiver.ReadAll(&frame, sizeof(frame) - 1, &read, &error, 1), talk_base::SR_ERROR);
  EXPECT_EQ(error, EINVAL);

  // A reader waiting for a frame is let go by Close.
  std::thread reader([&] {
    VideoFrameDescriptor waited;
    size_t waited_read = 0;
    int waited_error = 0;
    EXPECT_NE(receiver.ReadAll(&waited, sizeof(waited), &waited_read, &waited_error, 1),
              talk_base::SR_SUCCESS);
  });
  receiver.Close();
  reader.join();
  EXPECT_EQ(receiver.GetState(), talk_base::SS_CLOSED);

  QVJingleVideoChannel sender(true);
  sender.SetSend(true);
  const std::string huge(1048577, 'h');
  size_t written = 9;
  EXPECT_EQ(sender.WriteAll(huge.data(), huge.size(), &written, &error), talk_base::SR_ERROR);
  EXPECT_EQ(error, EMSGSIZE);
  EXPECT_EQ(written, 0u);
}

}  // namespace
