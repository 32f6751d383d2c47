// The sound and video RTP channels end to end between two libnice agents
// on 127.0.0.1: each side has its own worker thread, channel manager and
// session, whose transport channels are components of that side's agent.
// Side 0 sends, side 1 receives.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/channels/ChannelManager.h"
#include "QVPlayer/JingleDomain/channels/CompositeMediaEngine.h"
#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"
#include "QVPlayer/JingleDomain/channels/QVJingleSoundChannel.h"
#include "QVPlayer/JingleDomain/channels/QVJingleVideoChannel.h"
#include "QVPlayer/JingleDomain/channels/SoundChannel.h"
#include "QVPlayer/JingleDomain/channels/VideoChannel.h"
#include "QVPlayer/JingleDomain/channels/VideoFragmentTrailer.h"
#include "base/ByteOrder.h"
#include "base/Socket.h"
#include "tests/QVPlayer/JingleDomain/channels/RtpChannelTestSupport.h"
#include "tests/support/FakeBaseSession.h"
#include "tests/support/NiceAgentPair.h"

namespace {

using qvjingle::QVJingleSoundChannel;
using qvjingle::QVJingleVideoChannel;
using qvjingle::VideoFrameDescriptor;

// How a lossy channel treats the packets of a frame.
struct Faults {
  double loss = 0;
  double reorder = 0;
  bool across_frames = false;
};

// A transport channel in front of another that loses and reorders what is
// sent through it, from a seeded generator. Reordering holds a packet back
// until the next one has gone. The faults go by the frame a packet carries,
// so a change takes effect at a frame of the writer's and not whenever the
// relay thread's packets happen to pass.
class LossyTransportChannel : public cricket::TransportChannel {
 public:
  explicit LossyTransportChannel(std::unique_ptr<cricket::TransportChannel> inner)
      : cricket::TransportChannel(inner->content_name(), inner->name()),
        inner_(std::move(inner)) {
    inner_->SignalWritableState.connect(this, &LossyTransportChannel::OnWritable);
    inner_->SignalReadPacket.connect(this, &LossyTransportChannel::OnRead);
    OnWritable(inner_.get());
  }

  // Any thread: `faults` for frame `first_frame` and those after it.
  void SetFaultsFrom(uint32_t first_frame, const Faults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[first_frame] = faults;
  }

  int SendPacket(const char* data, size_t length) override {
    std::string packet(data, length);
    const Faults faults = FaultsOf(FrameOf(packet));
    if (random_(generator_) < faults.loss) {
      ++lost_;
      return static_cast<int>(length);
    }
    if (!held_.empty()) {
      if (faults.across_frames || FrameOf(packet) == held_frame_) {
        inner_->SendPacket(packet.data(), packet.size());
        inner_->SendPacket(held_.data(), held_.size());
      } else {
        inner_->SendPacket(held_.data(), held_.size());
        inner_->SendPacket(packet.data(), packet.size());
      }
      held_.clear();
      return static_cast<int>(length);
    }
    if (random_(generator_) < faults.reorder) {
      held_ = packet;
      held_frame_ = FrameOf(held_);
      return static_cast<int>(length);
    }
    return inner_->SendPacket(data, length);
  }
  int SetOption(int option, int value) override { return inner_->SetOption(option, value); }
  int GetError() override { return inner_->GetError(); }

  int lost() const { return lost_.load(); }

 private:
  static uint32_t FrameOf(const std::string& packet) {
    qvjingle::VideoFragmentTrailer trailer;
    qvjingle::VideoFragmentTrailer::Read(reinterpret_cast<const uint8_t*>(packet.data()),
                                         packet.size(), &trailer);
    return trailer.frame_number;
  }
  Faults FaultsOf(uint32_t frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto after = faults_.upper_bound(frame);
    return after == faults_.begin() ? Faults{} : std::prev(after)->second;
  }
  void OnWritable(cricket::TransportChannel* inner) { set_writable(inner->writable()); }
  void OnRead(cricket::TransportChannel*, const char* data, size_t length) {
    SignalReadPacket(this, data, length);
  }

  std::unique_ptr<cricket::TransportChannel> inner_;
  std::mutex mutex_;
  std::map<uint32_t, Faults> faults_;  // by the first frame they apply to
  std::mt19937 generator_{20261216};
  std::uniform_real_distribution<double> random_{0.0, 1.0};
  std::string held_;
  uint32_t held_frame_ = 0;
  std::atomic<int> lost_{0};
};

// One side of the call: its session over its agent, its manager, and the
// stream hub that makes the session's channels and hands out their streams.
struct Side {
  Side(qvtest::NiceAgentPair* pair, int index, bool lossy)
      : hub(new qvjingle::QVJingleStreamHub(nullptr, index == 0)) {
    hub->AddRef();
    hub->Init(index == 0);
    const std::map<std::string, unsigned> components = {{"rtp", 1}, {"video_rtp", 2}};
    session = std::make_unique<qvtest::FakeBaseSession>(
        talk_base::Thread::Current(), pair->worker(index),
        [=](const std::string& content, const std::string& name)
            -> std::unique_ptr<cricket::TransportChannel> {
          auto found = components.find(name);
          if (found == components.end()) return nullptr;
          auto channel = pair->MakeChannel(index, found->second, content, name);
          // A large frame's fragments come in one burst, which a slow
          // (sanitized) worker may not read before the default buffer fills.
          channel->SetOption(talk_base::Socket::OPT_RCVBUF, 4 * 1024 * 1024);
          if (!lossy || name != "video_rtp") return channel;
          auto wrapper = std::make_unique<LossyTransportChannel>(std::move(channel));
          this->lossy_video = wrapper.get();
          return wrapper;
        });
    manager = std::make_unique<qvjingle::ChannelManager>(new qvjingle::NullMediaEngine,
                                                         pair->worker(index));
  }
  ~Side() {
    manager.reset();
    hub->ReleaseRef();
  }

  qvjingle::QVJingleStreamHub* hub;
  std::unique_ptr<qvtest::FakeBaseSession> session;
  std::unique_ptr<qvjingle::ChannelManager> manager;
  qvjingle::SoundChannel* sound = nullptr;
  qvjingle::VideoChannel* video = nullptr;
  LossyTransportChannel* lossy_video = nullptr;
};

template <class Condition>
bool WaitFor(Condition done, int seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class RtpOverIceTest : public ::testing::Test {
 protected:
  void SetUpCall(bool lossy) {
    pair_ = std::make_unique<qvtest::NiceAgentPair>(2);
    for (int index = 0; index < 2; ++index) {
      sides_[index] = std::make_unique<Side>(pair_.get(), index, lossy && index == 0);
      Side& side = *sides_[index];
      ASSERT_TRUE(side.manager->Init());
      side.sound = side.manager->CreateSoundChannel(side.session.get(), "audio", false, side.hub);
      side.video = side.manager->CreateVideoChannel(side.session.get(), "video", false, side.sound,
                                                    side.hub);
      ASSERT_NE(side.video, nullptr);
      ASSERT_TRUE(sound(index)->ok());
      ASSERT_TRUE(video(index)->ok());
      side.sound->Enable(true);
      side.video->Enable(true);
    }
    ASSERT_TRUE(pair_->Connect());
    for (auto& side : sides_) {
      ASSERT_TRUE(WaitFor([&] { return side->sound->writable() && side->video->writable(); }));
    }
  }
  void TearDown() override {
    // Channels go with their managers, then the agents and workers.
    for (auto& side : sides_) side.reset();
    pair_.reset();
  }

  QVJingleSoundChannel* sound(int index) {
    return static_cast<QVJingleSoundChannel*>(
        sides_[index]->hub->FindChannel(qvjingle::QVJingleStreamHub::kSoundKey));
  }
  QVJingleVideoChannel* video(int index) {
    return static_cast<QVJingleVideoChannel*>(
        sides_[index]->hub->FindChannel(qvjingle::QVJingleStreamHub::kVideoKey));
  }
  // The streams the player would take from the hubs.
  QVStreamRef Stream(int index, unsigned type) { return sides_[index]->hub->GetStream(type); }

  std::unique_ptr<qvtest::NiceAgentPair> pair_;
  std::unique_ptr<Side> sides_[2];
};

std::string Picture(size_t length, int seed) {
  std::string frame(length, '\0');
  for (size_t i = 0; i < length; ++i) frame[i] = static_cast<char>((i * 13 + seed * 101 + i / 1021) & 0xff);
  return frame;
}

// Reads one frame's header and payload as a consumer does.
bool ReadSound(QVStream* channel, std::string* payload) {
  uint8_t header[8];
  size_t read = 0;
  int error = 0;
  talk_base::StreamResult result = talk_base::SR_BLOCK;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (result == talk_base::SR_BLOCK && std::chrono::steady_clock::now() < end)
    result = channel->ReadAll(header, 8, &read, &error, 1);
  if (result != talk_base::SR_SUCCESS) return false;
  const uint32_t length = talk_base::GetLittleEndian32(header);
  payload->assign(length, '\0');
  return length == 0 ||
         (channel->ReadAll(&(*payload)[0], length, &read, &error, 1) == talk_base::SR_SUCCESS &&
          read == length);
}

// Through the streams of the hubs, as the streaming gate writes and a
// consumer reads.
TEST_F(RtpOverIceTest, SoundFramesAndAVideoFrameArriveWhole) {
  SetUpCall(false);
  QVStreamRef sound_out = Stream(0, 2);
  QVStreamRef sound_in = Stream(1, 2);
  QVStreamRef video_out = Stream(0, 128);
  QVStreamRef video_in = Stream(1, 128);
  ASSERT_TRUE(sound_out && sound_in && video_out && video_in);
  std::vector<std::string> sounds;
  for (int i = 0; i < 8; ++i) sounds.push_back(std::string(100 + i, static_cast<char>('A' + i)));
  const std::string picture = Picture(300000, 1);
  std::thread writer([&] {
    size_t written = 0;
    int error = 0;
    for (const std::string& payload : sounds) {
      const std::string frame = qvtest::GateFrame(payload);
      EXPECT_EQ(sound_out->WriteAll(frame.data(), frame.size(), &written, &error), talk_base::SR_SUCCESS);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(video_out->WriteAll(picture.data(), picture.size(), &written, &error), talk_base::SR_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The frame is handed over when the next one starts.
    const std::string next = Picture(100, 2);
    EXPECT_EQ(video_out->WriteAll(next.data(), next.size(), &written, &error), talk_base::SR_SUCCESS);
  });
  std::vector<std::string> heard;
  std::string payload;
  while (heard.size() < sounds.size() && ReadSound(sound_in.get(), &payload)) heard.push_back(payload);
  VideoFrameDescriptor frame;
  talk_base::StreamResult result = talk_base::SR_BLOCK;
  size_t read = 0;
  int error = 0;
  for (int attempt = 0; attempt < 20 && result == talk_base::SR_BLOCK; ++attempt)
    result = video_in->ReadAll(&frame, sizeof(frame), &read, &error, 1);
  writer.join();
  EXPECT_EQ(heard, sounds);
  ASSERT_EQ(result, talk_base::SR_SUCCESS);
  ASSERT_EQ(frame.frame_length, 300000);
  EXPECT_EQ(frame.frame_number, 1);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(frame.data), 300000) == picture);
}

// Reordering within frames, then 5 % loss with reordering across frames
// as well: a frame arrives whole or not at all, never mixed with holes or
// another frame, and frames are handed over in order. Each phase ends with
// two frames sent without faults; the first of them, handed over by the
// second, tells the reader that the phase's frames are behind it, however
// long the receiving side took to get there (seconds on a loaded machine).
TEST_F(RtpOverIceTest, LossAndReorderingGiveWholeFramesOrCleanDrops) {
  SetUpCall(true);
  LossyTransportChannel* lossy = sides_[0]->lossy_video;
  ASSERT_NE(lossy, nullptr);

  struct Phase {
    Faults faults;
    std::vector<size_t> sizes;
  };
  const std::vector<Phase> phases = {
      {{0.0, 0.2, false}, {300000, 300000, 300000}},
      {{0.05, 0.2, true}, {300000, 300000, 300000, 20000, 20000, 2000, 2000, 2000, 2000, 2000}},
  };
  constexpr size_t kClosingLength = 100;
  std::map<int, std::string> sent;  // by frame number
  int frame_number = 0;
  for (size_t p = 0; p < phases.size(); ++p) {
    SCOPED_TRACE(p);
    const Phase& phase = phases[p];
    lossy->SetFaultsFrom(frame_number + 1, phase.faults);
    std::vector<int> numbers;
    for (size_t size : phase.sizes) {
      ++frame_number;
      sent[frame_number] = Picture(size, frame_number);
      numbers.push_back(frame_number);
    }
    const int closing = frame_number + 1;
    lossy->SetFaultsFrom(closing, Faults{});
    for (int i = 0; i < 2; ++i) {
      ++frame_number;
      sent[frame_number] = Picture(kClosingLength, frame_number);
      numbers.push_back(frame_number);
    }
    std::thread writer([&] {
      size_t written = 0;
      int error = 0;
      for (int number : numbers) {
        EXPECT_EQ(video(0)->WriteAll(sent[number].data(), sent[number].size(), &written, &error),
                  talk_base::SR_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
    // The phase's own frames handed over whole (the previous phase's last
    // closing frame comes first and is left out).
    std::vector<int> whole;
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!closed && std::chrono::steady_clock::now() < end) {
      VideoFrameDescriptor frame;
      if (video(1)->ReadFrame(&frame) == 0) continue;
      ASSERT_EQ(sent.count(frame.frame_number), 1u);
      const std::string& expected = sent[frame.frame_number];
      ASSERT_EQ(static_cast<size_t>(frame.frame_length), expected.size());
      EXPECT_EQ(std::memcmp(expected.data(), frame.data, expected.size()), 0)
          << "frame " << frame.frame_number << " is mixed";
      closed = frame.frame_number >= closing;
      if (frame.frame_number >= numbers.front() && !closed) whole.push_back(frame.frame_number);
    }
    writer.join();
    ASSERT_TRUE(closed) << "the phase's closing frame never came";
    // Frames are handed over in order. The RTP library discards a packet
    // that a reordering delays past one it has already delivered, so how
    // many frames survive reordering alone depends on when the reader ran;
    // what may never happen is a frame handed over mixed or with holes
    // (checked above, byte for byte).
    EXPECT_TRUE(std::is_sorted(whole.begin(), whole.end()));
    EXPECT_FALSE(whole.empty());
    if (p == 1) {
      EXPECT_GT(lossy->lost(), 0);
    }
  }
}

}  // namespace
