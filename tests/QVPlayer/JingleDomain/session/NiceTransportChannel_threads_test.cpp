// A transport channel on each of two libnice agents over 127.0.0.1: both
// become writable, packets pass both ways, and either end may go while
// packets flow.

#include "QVPlayer/JingleDomain/session/NiceTransportChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Socket.h"
#include "tests/support/NiceAgentPair.h"

namespace {

using cricket::NiceTransportChannel;
using cricket::TransportChannel;

// What one channel reported, read from the test thread.
class ChannelProbe : public sigslot::has_slots<> {
 public:
  void Watch(TransportChannel* channel) {
    channel->SignalWritableState.connect(this, &ChannelProbe::OnWritable);
    channel->SignalReadPacket.connect(this, &ChannelProbe::OnPacket);
    if (channel->writable()) OnWritable(channel);
  }

  bool WaitWritable(int seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return writable_; });
  }
  bool WaitPackets(size_t count, int seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds),
                             [&] { return packets_.size() >= count; });
  }
  std::vector<std::string> Packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }

 private:
  void OnWritable(TransportChannel* channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    writable_ = channel->writable();
    changed_.notify_all();
  }
  void OnPacket(TransportChannel* /*channel*/, const char* data, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.emplace_back(data, length);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool writable_ = false;
  std::vector<std::string> packets_;
};

// Two agents with a channel each on component 1; the channels live on
// their side's worker and are touched only there.
class NiceChannelPair {
 public:
  NiceChannelPair() {
    for (int side = 0; side < 2; ++side) {
      pair_.RunOn(side, [this, side] {
        channels_[side] = pair_.MakeChannel(side, 1, "audio", "rtp");
        probes_[side].Watch(channels_[side].get());
      });
    }
  }
  ~NiceChannelPair() {
    for (int side = 0; side < 2; ++side) DestroyChannel(side);
  }

  // Sends on the side's worker; the channel's answer, or -2 when it is gone.
  int Send(int side, const std::string& packet) {
    int answer = -2;
    pair_.RunOn(side, [&] {
      if (channels_[side]) answer = channels_[side]->SendPacket(packet.data(), packet.size());
    });
    return answer;
  }
  int Error(int side) {
    int error = 0;
    pair_.RunOn(side, [&] { error = channels_[side]->GetError(); });
    return error;
  }
  void DestroyChannel(int side) {
    if (pair_.worker(side) == nullptr) return;
    pair_.RunOn(side, [&] { channels_[side].reset(); });
  }

  qvtest::NiceAgentPair pair_;
  std::unique_ptr<NiceTransportChannel> channels_[2];
  ChannelProbe probes_[2];
};

TEST(NiceTransportChannelTest, BecomesWritableAndCarriesPacketsBothWays) {
  NiceChannelPair channels;
  // Before the checks there is no pair to send on.
  EXPECT_EQ(channels.Send(0, "early"), -1);
  EXPECT_EQ(channels.Error(0), EWOULDBLOCK);

  ASSERT_TRUE(channels.pair_.Connect());
  ASSERT_TRUE(channels.probes_[0].WaitWritable());
  ASSERT_TRUE(channels.probes_[1].WaitWritable());

  const std::string big(1500, 'x');
  const std::vector<std::string> sent = {"one", std::string("with\0zero", 9), big};
  for (const std::string& packet : sent) {
    ASSERT_EQ(channels.Send(0, packet), static_cast<int>(packet.size()));
    ASSERT_EQ(channels.Send(1, "back:" + packet), static_cast<int>(packet.size() + 5));
  }
  ASSERT_TRUE(channels.probes_[1].WaitPackets(sent.size()));
  ASSERT_TRUE(channels.probes_[0].WaitPackets(sent.size()));
  // UDP on loopback keeps order and loses nothing at this rate.
  EXPECT_EQ(channels.probes_[1].Packets(), sent);
  std::vector<std::string> back;
  for (const std::string& packet : sent) back.push_back("back:" + packet);
  EXPECT_EQ(channels.probes_[0].Packets(), back);
}

TEST(NiceTransportChannelTest, OptionsApplyToTheSelectedSocketOrAreRefused) {
  NiceChannelPair channels;
  ASSERT_TRUE(channels.pair_.Connect());
  ASSERT_TRUE(channels.probes_[0].WaitWritable());
  int answer = 0;
  channels.pair_.RunOn(0, [&] {
    answer = channels.channels_[0]->SetOption(talk_base::Socket::OPT_RCVBUF, 65536);
  });
  EXPECT_EQ(answer, 0);
  channels.pair_.RunOn(0, [&] {
    answer = channels.channels_[0]->SetOption(talk_base::Socket::OPT_NODELAY, 1);
  });
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(channels.Error(0), ENOPROTOOPT);
}

// Both sides keep sending while one end's channel, then its whole agent and
// worker, go away; the other side goes on sending into nothing.
class NiceTransportChannelEndTest : public ::testing::TestWithParam<int> {};

TEST_P(NiceTransportChannelEndTest, EitherEndGoesCleanlyWhilePacketsFlow) {
  const int leaving = GetParam();
  const int staying = 1 - leaving;
  NiceChannelPair channels;
  ASSERT_TRUE(channels.pair_.Connect());
  ASSERT_TRUE(channels.probes_[0].WaitWritable());
  ASSERT_TRUE(channels.probes_[1].WaitWritable());

  std::atomic<bool> pumping[2] = {{true}, {true}};
  std::thread pumps[2];
  for (int side = 0; side < 2; ++side) {
    pumps[side] = std::thread([&, side] {
      for (int n = 0; pumping[side].load(); ++n) channels.Send(side, "packet " + std::to_string(n));
    });
  }
  ASSERT_TRUE(channels.probes_[leaving].WaitPackets(20));
  ASSERT_TRUE(channels.probes_[staying].WaitPackets(20));

  channels.DestroyChannel(leaving);
  pumping[leaving] = false;
  pumps[leaving].join();
  channels.pair_.DestroySide(leaving);

  // The staying side is unharmed: its channel still answers on its worker.
  EXPECT_NE(channels.Send(staying, "after"), -2);
  pumping[staying] = false;
  pumps[staying].join();
}

INSTANTIATE_TEST_SUITE_P(Sides, NiceTransportChannelEndTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Controlling")
                                                  : std::string("Controlled");
                         });

}  // namespace
