#include "QVPlayer/JingleDomain/channels/QVJingleMultiChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/channels/DataChannelRemap.h"
#include "QVPlayer/JingleDomain/channels/MultiChannelHeader.h"
#include "QVPlayer/JingleDomain/channels/SubChannelBuffer.h"
#include "tests/QVPlayer/JingleDomain/channels/DataChannelPair.h"

namespace {

using qvjingle::QVJingleDataChannel;
using qvjingle::QVJingleMultiChannel;

std::string Record(int id, const std::string& payload) {
  uint8_t header[qvjingle::MultiChannelHeader::kSize];
  qvjingle::MultiChannelHeader{static_cast<uint8_t>(id), static_cast<uint32_t>(payload.size())}.Write(header);
  return std::string(reinterpret_cast<char*>(header), sizeof(header)) + payload;
}

// Payloads of one sub-channel, as the pump thread hands them over.
class Collector : public qvjingle::QVJingleCallBackAdapt {
 public:
  void Callback() override {
    std::lock_guard<std::mutex> lock(mutex_);
    payloads_.emplace_back(data, length);
    changed_.notify_all();
  }
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return payloads_.size() >= count; });
    return payloads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> payloads_;
};

// Records sent on the "data" stream come out per sub-channel, to the
// adapter set for it or into its buffer; when the peer goes, the buffers
// close (a waiting reader learns it) and the channel asks to be destroyed.
TEST(QVJingleMultiChannelTest, RecordsReachTheirSubChannelsUntilThePeerGoes) {
  qvtest::LinkedSessions sessions(41, {0.05, 0.05, 20});
  qvtest::RecordingOwner owner;
  auto sender = std::make_unique<QVJingleDataChannel>("data", 1, &owner);
  auto multi = std::make_unique<QVJingleMultiChannel>("data", 1, &owner);
  Collector three;
  multi->SetSubChannelCallback(3, &three);
  ASSERT_TRUE(qvtest::ConnectPair(&sessions, sender.get(), multi.get(), "data"));

  std::string stream;
  std::vector<std::string> expected_three;
  std::string expected_four;
  for (int i = 0; i < 200; ++i) {
    const std::string payload(static_cast<size_t>(i * 37 % 1500), static_cast<char>('a' + i % 26));
    if (i % 2) {
      stream += Record(3, payload);
      expected_three.push_back(payload);
    } else if (expected_four.size() + payload.size() <= SubChannelBuffer::kCapacity) {
      stream += Record(4, payload);
      expected_four += payload;
    }
  }
  // Sent in pieces that cut records anywhere.
  for (size_t at = 0; at < stream.size(); at += 1000) {
    const std::string piece = stream.substr(at, 1000);
    size_t written = 0;
    ASSERT_EQ(talk_base::SR_SUCCESS, sender->WriteAll(piece.data(), piece.size(), &written, nullptr));
  }
  EXPECT_EQ(expected_three, three.WaitFor(expected_three.size()));

  SubChannelBuffer* four = multi->remap()->GetSubChannelBuffer(4);
  std::string taken;
  char chunk[4096];
  while (taken.size() < expected_four.size()) {
    const int count = four->Take(chunk, sizeof(chunk), 60000);
    ASSERT_GT(count, 0);
    taken.append(chunk, static_cast<size_t>(count));
  }
  EXPECT_EQ(expected_four, taken);

  // The sender's end reaches the far side as one reset, sent once: the
  // link stops losing packets first, so that the case fails when the far
  // side does not take the end, not when the reset is lost.
  sessions.link()->Heal();
  sender.reset();
  EXPECT_EQ(-1, four->Take(chunk, sizeof(chunk), 60000));
  EXPECT_TRUE(owner.WaitAsked(multi.get()));
  multi.reset();
}

}  // namespace
