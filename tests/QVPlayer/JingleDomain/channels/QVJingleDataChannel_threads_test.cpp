#include "QVPlayer/JingleDomain/channels/QVJingleDataChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/channels/ControlChannel.h"
#include "QVPlayer/JingleDomain/channels/QVJingleRVideoChannel.h"
#include "tests/QVPlayer/JingleDomain/channels/DataChannelPair.h"

namespace {

using qvjingle::QVJingleDataChannel;
using talk_base::SR_BLOCK;
using talk_base::SR_ERROR;
using talk_base::SR_SUCCESS;

std::vector<char> Pattern(size_t size, int salt) {
  std::vector<char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + salt) ^ (i >> 9));
  return bytes;
}

struct DataPair {
  explicit DataPair(uint32_t seed, qvtest::LinkImpairment impairment = {})
      : sessions(seed, impairment),
        near(new QVJingleDataChannel("control", 100, &owner)),
        far(new QVJingleDataChannel("control", 100, &owner)) {}
  ~DataPair() {
    near.reset();
    far.reset();
  }
  bool Connect() { return qvtest::ConnectPair(&sessions, near.get(), far.get(), "control"); }

  qvtest::LinkedSessions sessions;
  qvtest::RecordingOwner owner;
  std::unique_ptr<QVJingleDataChannel> near;
  std::unique_ptr<QVJingleDataChannel> far;
};

// A large write is queued whole and reported written at once; the pump
// writes it in as many pieces as the stream takes, and the peer reads it
// intact, over a link that loses and reorders packets. Set not writable,
// the channel refuses both ways.
TEST(QVJingleDataChannelTest, LargeWriteIsQueuedWholeAndArrivesIntact) {
  DataPair pair(21, {0.05, 0.05, 20});
  ASSERT_TRUE(pair.Connect());
  const std::vector<char> sent = Pattern(300000, 1);
  size_t written = 0;
  int error = -1;
  EXPECT_EQ(SR_SUCCESS, pair.near->WriteWithTimeout(sent.data(), 100000, &written, &error, 1));
  EXPECT_EQ(100000u, written);
  EXPECT_EQ(SR_SUCCESS, pair.near->WriteAll(sent.data() + 100000, 200000, &written, &error));
  EXPECT_EQ(200000u, written);

  std::vector<char> received(sent.size());
  size_t got = 0;
  while (got < received.size()) {
    size_t read = 0;
    const auto result = pair.far->ReadAll(received.data() + got, received.size() - got, &read, &error, 0);
    ASSERT_NE(SR_ERROR, result);
    ASSERT_GT(read, 0u) << "nothing for five seconds after " << got << " bytes";
    got += read;
  }
  EXPECT_EQ(sent, received);

  // Not writable any more: the stream is let go, sends and reads refused.
  pair.far->SetWritable(false);
  EXPECT_EQ(-1, pair.far->SendData("x", 1));
  char byte = 0;
  EXPECT_EQ(-1, pair.far->ReceiveData(&byte, 1));
  EXPECT_EQ(SR_ERROR, pair.far->WriteAll("x", 1, &written, &error));
}

enum class WaitEnd { kSilence, kPeerGone };

struct BlockedReadCase {
  const char* name;
  WaitEnd end;
};

class BlockedReadTest : public ::testing::TestWithParam<BlockedReadCase> {};

// A reader blocked for ten bytes of which four came keeps those four
// whether the wait ends in silence or because the peer went away; the
// peer's going also has the channel ask its owner to destroy it.
TEST_P(BlockedReadTest, KeepsTheBytesItTook) {
  DataPair pair(22);
  ASSERT_TRUE(pair.Connect());
  pair.far->set_read_silence_ms(GetParam().end == WaitEnd::kSilence ? 300 : 60000);
  std::promise<void> reading;
  auto reader = std::async(std::launch::async, [&] {
    char buffer[10] = {};
    size_t read = 0;
    int error = 0;
    reading.set_value();
    const auto result = pair.far->ReadAll(buffer, sizeof(buffer), &read, &error, 0);
    return std::make_pair(result, std::string(buffer, read));
  });
  reading.get_future().wait();
  size_t written = 0;
  ASSERT_EQ(SR_SUCCESS, pair.near->WriteAll("abcd", 4, &written, nullptr));
  if (GetParam().end == WaitEnd::kPeerGone) {
    // The peer's four bytes are there before it goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pair.near.reset();
  }
  ASSERT_EQ(std::future_status::ready, reader.wait_for(std::chrono::seconds(60)));
  const auto outcome = reader.get();
  EXPECT_EQ(SR_BLOCK, outcome.first);
  EXPECT_EQ("abcd", outcome.second);
  if (GetParam().end == WaitEnd::kPeerGone) {
    EXPECT_TRUE(pair.owner.WaitAsked(pair.far.get()));
    EXPECT_EQ(talk_base::SS_CLOSED, pair.far->GetState());
  } else {
    // Later bytes continue the stream where the short read left it.
    ASSERT_EQ(SR_SUCCESS, pair.near->WriteAll("efghij", 6, &written, nullptr));
    char rest[6] = {};
    size_t read = 0;
    EXPECT_EQ(SR_SUCCESS, pair.far->ReadAll(rest, sizeof(rest), &read, nullptr, 0));
    EXPECT_EQ("efghij", std::string(rest, read));
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, BlockedReadTest,
                         ::testing::Values(BlockedReadCase{"Silence", WaitEnd::kSilence},
                                           BlockedReadCase{"PeerGone", WaitEnd::kPeerGone}),
                         [](const ::testing::TestParamInfo<BlockedReadCase>& info) {
                           return std::string(info.param.name);
                         });

// The queue is bounded: without a pump to empty it, sends fill it and are
// then refused as blocked (never dropped); a writer waiting for room is
// woken by the channel's end, which waits for it to leave.
TEST(QVJingleDataChannelTest, FullQueueBlocksAndTheEndWakesTheWriter) {
  qvtest::RecordingOwner owner;
  auto channel = std::make_unique<QVJingleDataChannel>("control", 100, &owner);
  const std::vector<char> chunk = Pattern(QVJingleDataChannel::kQueueLimit / 4, 2);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(static_cast<int>(chunk.size()), channel->SendData(chunk.data(), chunk.size()));
  EXPECT_EQ(0, channel->SendData("x", 1));
  size_t written = 9;
  EXPECT_EQ(SR_BLOCK, channel->WriteWithTimeout("x", 1, &written, nullptr, 1));
  EXPECT_EQ(0u, written);

  std::promise<void> writing;
  auto writer = std::async(std::launch::async, [&] {
    writing.set_value();
    size_t all = 0;
    return channel->WriteAll(chunk.data(), chunk.size(), &all, nullptr);
  });
  writing.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  channel->SetWritable(false);
  ASSERT_EQ(std::future_status::ready, writer.wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(SR_ERROR, writer.get());
  EXPECT_EQ(-1, channel->SendData("x", 1));
  char byte = 0;
  EXPECT_EQ(-1, channel->ReceiveData(&byte, 1));
  channel.reset();
}

// Destroying a channel while a reader and a writer are blocked in it wakes
// both and returns only after they left.
TEST(QVJingleDataChannelTest, DestructionWakesAndWaitsForBlockedCallers) {
  DataPair pair(23);
  ASSERT_TRUE(pair.Connect());
  const std::vector<char> big = Pattern(QVJingleDataChannel::kQueueLimit, 3);
  std::atomic<int> writes{0};
  auto reader = std::async(std::launch::async, [&] {
    char buffer[16];
    size_t read = 0;
    return pair.far->ReadAll(buffer, sizeof(buffer), &read, nullptr, 0);
  });
  auto writer = std::async(std::launch::async, [&] {
    // The peer reads nothing: the stream stalls on the first frame, the
    // second fills the queue and the third waits for room.
    talk_base::StreamResult result = SR_SUCCESS;
    for (int i = 0; i < 3 && result == SR_SUCCESS; ++i) {
      size_t written = 0;
      result = pair.far->WriteAll(big.data(), big.size(), &written, nullptr);
      ++writes;
    }
    return result;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((writes.load() < 2 || pair.far->callers() < 2) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(2, writes.load());
  ASSERT_EQ(2, pair.far->callers());
  pair.far.reset();
  // Woken by the destruction: both calls have left the channel (ASan would
  // see a call still inside it); their threads then only return.
  EXPECT_EQ(std::future_status::ready, reader.wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(std::future_status::ready, writer.wait_for(std::chrono::seconds(30)));
  EXPECT_NE(SR_SUCCESS, reader.get());
  EXPECT_EQ(SR_ERROR, writer.get());
}

// Holds a reader up right after the channel has handed it its bytes (or
// none), before its read returns, and tells whether the channel's end came
// meanwhile. It lives outside the channel, so the reader reaches it safely
// whatever became of the channel.
class ReaderHoldUp {
 public:
  // On the reader's thread: waits (up to a second) for the end.
  void HoldUp() {
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    changed_.notify_all();
    ended_first_ = changed_.wait_for(lock, std::chrono::seconds(1), [this] { return ended_; });
  }
  bool AwaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return held_; });
  }
  void ChannelEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  bool ended_first() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_first_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool ended_ = false;
  bool ended_first_ = false;
};

template <class Channel>
class HeldUpReadChannel : public Channel {
 public:
  template <class... Args>
  explicit HeldUpReadChannel(ReaderHoldUp* hold_up, Args&&... args)
      : Channel(std::forward<Args>(args)...), hold_up_(hold_up) {}
  ~HeldUpReadChannel() override { this->Shutdown(); }
  int ReceiveData(char* buffer, size_t length) override {
    ReaderHoldUp* const hold_up = hold_up_;
    const int count = Channel::ReceiveData(buffer, length);
    hold_up->HoldUp();
    return count;
  }

 private:
  ReaderHoldUp* const hold_up_;
};

template <class Channel, class... Args>
void ExpectTheEndWaitsForAReaderPastItsBytes(Args&&... args) {
  ReaderHoldUp hold_up;
  std::unique_ptr<QVJingleDataChannel> channel(
      new HeldUpReadChannel<Channel>(&hold_up, std::forward<Args>(args)...));
  // Ready without a stream: a read finds nothing and returns at once.
  channel->SetWritable(true);
  QVJingleDataChannel* const reading = channel.get();
  auto reader = std::async(std::launch::async, [reading] {
    char buffer[16];
    size_t read = 0;
    return reading->ReadAll(buffer, sizeof(buffer), &read, nullptr, 0);
  });
  ASSERT_TRUE(hold_up.AwaitHeld());
  channel.reset();
  hold_up.ChannelEnded();
  ASSERT_EQ(std::future_status::ready, reader.wait_for(std::chrono::seconds(30)));
  EXPECT_NE(SR_SUCCESS, reader.get());
  EXPECT_FALSE(hold_up.ended_first()) << "the channel ended while its reader was still inside";
}

// A read is not over when the reader has its bytes: it still looks at the
// channel (whether the stream ended, where a frame stands). The channel's end
// waits for the whole read, for the plain channel and for one that keeps a
// frame's place across reads.
TEST(QVJingleDataChannelTest, TheEndWaitsForAReaderPastItsBytes) {
  {
    SCOPED_TRACE("data channel");
    qvtest::RecordingOwner owner;
    ExpectTheEndWaitsForAReaderPastItsBytes<QVJingleDataChannel>("control", 100, &owner);
  }
  {
    SCOPED_TRACE("video frames channel");
    qvtest::RecordingOwner owner;
    ExpectTheEndWaitsForAReaderPastItsBytes<qvjingle::QVJingleRVideoChannel>("rvideo", 1, &owner,
                                                                             false);
  }
}

// The control channel starts its media channel's transport, tells of the
// transport's writability, and gives the media channel back to the engine
// when it goes, unless the engine deleted it before.
TEST(ControlChannelTest, ConnectsAndGivesTheMediaChannelBack) {
  DataPair pair(24);
  std::atomic<int> writable{0};
  struct Counter : sigslot::has_slots<> {
    explicit Counter(std::atomic<int>* count) : count_(count) {}
    void On(qvjingle::ControlChannel*) { ++*count_; }
    std::atomic<int>* count_;
  } counter(&writable);

  std::unique_ptr<qvjingle::ControlChannel> near_control, far_control;
  qvtest::RunOn(pair.sessions.signalling(), [&] {
    near_control.reset(new qvjingle::ControlChannel(pair.sessions.signalling(), pair.near.get(),
                                                    pair.sessions.initiator(), "control", "control", &pair.owner));
    far_control.reset(new qvjingle::ControlChannel(pair.sessions.signalling(), pair.far.get(),
                                                   pair.sessions.responder(), "control", "control", &pair.owner));
    near_control->SignalWritableState.connect(&counter, &Counter::On);
    near_control->Enable(true);
    EXPECT_TRUE(near_control->Connect());
    EXPECT_TRUE(far_control->Connect());
    EXPECT_FALSE(far_control->Connect());
  });
  EXPECT_TRUE(near_control->enabled());
  ASSERT_TRUE(qvtest::WaitOpen(pair.near.get()));
  ASSERT_TRUE(qvtest::WaitOpen(pair.far.get()));
  EXPECT_GE(writable.load(), 1);

  // The engine deletes the far media channel itself first.
  qvjingle::QVJingleBaseChannel* const far_media = pair.far.get();
  pair.far->SignalDestroyed();
  pair.far.reset();
  EXPECT_EQ(nullptr, far_control->media_channel());
  qvtest::RunOn(pair.sessions.signalling(), [&] {
    far_control.reset();
    near_control.reset();
  });
  EXPECT_TRUE(pair.owner.WaitAsked(pair.near.get(), 0));
  EXPECT_FALSE(pair.owner.WaitAsked(far_media, 0)) << "a deleted channel handed back";
}

}  // namespace
