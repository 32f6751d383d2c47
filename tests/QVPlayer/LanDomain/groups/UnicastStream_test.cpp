// The fan-out streams of a unicast group and the group's hub, over real
// loopback connections.
#include "QVPlayer/LanDomain/QVLanUnicastStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/LanDomain/QVLanStreamHub.h"
#include "QVPlayer/LanDomain/QVLanUnicastStreamHub.h"
#include "QVPlayer/QVStreamType.h"
#include "tests/QVPlayer/LanDomain/LanStreamLoopback.h"

namespace {

constexpr int kMembers = 3;
constexpr int kWaitSeconds = 10;

class UnicastStreamTest : public LanStreamLoopback {
 protected:
  // Three member streams, each connected to a peer socket. The fan-out
  // takes the member streams over: they end with it.
  void MakeMembers() {
    for (int i = 0; i < kMembers; ++i) {
      StreamPair pair = ConnectPair();
      members_.push_back(pair.stream.release());
      peers_.push_back(std::move(pair.peer));
    }
    fan_out_ = std::make_unique<QVLanUnicastStream>(members_);
  }

  // Ends one case of a table, so the next starts afresh.
  void TearDownCase() {
    fan_out_.reset();
    members_.clear();
    peers_.clear();
  }

  void TearDown() override {
    TearDownCase();
    LanStreamLoopback::TearDown();
  }

  std::vector<QVStream*> members_;  // held by the fan-out
  std::vector<std::unique_ptr<QVSocket>> peers_;
  std::unique_ptr<QVLanUnicastStream> fan_out_;
};

TEST_F(UnicastStreamTest, WriteReachesEveryMemberAndCloseClosesThemAll) {
  MakeMembers();
  const std::string bytes = Pattern(200000);
  size_t written = 0;
  int error = 0;
  EXPECT_EQ(fan_out_->WriteAll(bytes.data(), bytes.size(), &written, &error),
            talk_base::SR_SUCCESS);
  EXPECT_EQ(written, bytes.size());
  for (auto& peer : peers_) EXPECT_EQ(ReceiveAtPeer(peer.get(), bytes.size()), bytes);

  EXPECT_EQ(fan_out_->GetState(), talk_base::SS_OPEN);
  fan_out_->Close();
  EXPECT_EQ(fan_out_->GetState(), talk_base::SS_CLOSED);
  for (auto& peer : peers_) EXPECT_TRUE(SeesClosed(peer.get()));
}

TEST_F(UnicastStreamTest, ReadsEveryMemberIntoTheOneBuffer) {
  MakeMembers();
  for (int i = 0; i < kMembers; ++i) SendFromPeer(peers_[i].get(), Pattern(16, 'a' + i));
  char buffer[16] = {};
  size_t read = 0;
  int error = 0;
  ASSERT_EQ(fan_out_->ReadWithTimeout(buffer, sizeof buffer, &read, &error, kWaitSeconds, 0),
            talk_base::SR_SUCCESS);
  EXPECT_EQ(std::string(buffer, read), Pattern(16, 'a' + kMembers - 1));
  // Every member's bytes were taken: nothing is left for a second read.
  for (int i = 0; i < kMembers; ++i) {
    EXPECT_EQ(members_[i]->ReadWithTimeout(buffer, 1, &read, &error, 0, 1000),
              talk_base::SR_BLOCK);
  }
}

// A member that fails leaves the stream, wherever it stands; the others
// still get every byte, and the caller sees success.
TEST_F(UnicastStreamTest, FailedMemberIsDroppedAndTheOthersGoOn) {
  struct Case {
    const char* name;
    int dead;
    bool write;
  };
  const Case cases[] = {
      {"first member, write", 0, true}, {"middle member, write", 1, true},
      {"last member, write", 2, true},  {"first member, read", 0, false},
      {"last member, read", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeMembers();
    members_[c.dead]->Close();  // its socket is gone: every call on it fails
    const std::string bytes = Pattern(64);
    size_t count = 0;
    int error = 0;
    if (c.write) {
      EXPECT_EQ(fan_out_->WriteWithTimeout(bytes.data(), bytes.size(), &count, &error,
                                           kWaitSeconds),
                talk_base::SR_SUCCESS);
    } else {
      for (int i = 0; i < kMembers; ++i) {
        if (i != c.dead) SendFromPeer(peers_[i].get(), bytes);
      }
      std::string buffer(bytes.size(), '\0');
      EXPECT_EQ(fan_out_->ReadWithTimeout(&buffer[0], buffer.size(), &count, &error,
                                          kWaitSeconds, 0),
                talk_base::SR_SUCCESS);
      EXPECT_EQ(buffer, bytes);
    }
    EXPECT_EQ(count, bytes.size());
    EXPECT_EQ(fan_out_->MemberCount(), static_cast<size_t>(kMembers - 1));
    EXPECT_EQ(fan_out_->GetState(), talk_base::SS_OPEN);
    for (int i = 0; i < kMembers; ++i) {
      if (i == c.dead) {
        EXPECT_TRUE(SeesClosed(peers_[i].get()));
      } else if (c.write) {
        EXPECT_EQ(ReceiveAtPeer(peers_[i].get(), bytes.size()), bytes) << "member " << i;
      }
    }
    TearDownCase();
  }
}

TEST_F(UnicastStreamTest, FailsOnceNoMemberIsLeft) {
  MakeMembers();
  for (QVStream* member : members_) member->Close();
  const char byte = 'x';
  size_t written = 7;
  int error = 0;
  EXPECT_EQ(fan_out_->Write(&byte, 1, &written, &error), talk_base::SR_ERROR);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(fan_out_->MemberCount(), 0u);
  EXPECT_EQ(fan_out_->GetState(), talk_base::SS_CLOSED);
  EXPECT_EQ(fan_out_->WriteAll(&byte, 1, &written, &error), talk_base::SR_ERROR);
}

// The group's hub: member hubs connected to a loopback "receiver" that
// queues the connections.
class UnicastStreamHubTest : public LanStreamLoopback {
 protected:
  void SetUp() override {
    LanStreamLoopback::SetUp();
    listener_ = MakeListener();
  }

  void TearDown() override {
    hub_.reset();
    peers_.clear();
    listener_.reset();
    LanStreamLoopback::TearDown();
  }

  // One member hub per entry, each connecting the listed types in order;
  // the peers' ends come back in the same order.
  void MakeHub(const std::vector<std::vector<unsigned>>& member_types) {
    std::vector<std::unique_ptr<QVLanStreamHub>> hubs;
    for (const auto& types : member_types) {
      auto hub = std::make_unique<QVLanStreamHub>();
      for (unsigned type : types) {
        int error = 0;
        ASSERT_NE(hub->RequestConnectedStream(type, listener_->GetLocalAddress(), &error), nullptr);
      }
      hubs.push_back(std::move(hub));
    }
    peers_ = AcceptQueued(listener_.get());
    hub_ = std::make_unique<QVLanUnicastStreamHub>(nullptr, std::move(hubs));
  }

  std::unique_ptr<QVSocket> listener_;
  std::vector<std::unique_ptr<QVSocket>> peers_;  // in request order
  std::unique_ptr<QVLanUnicastStreamHub> hub_;
};

TEST_F(UnicastStreamHubTest, OneCachedFanOutPerTypeOverTheMembersThatHaveIt) {
  // Member 0: audio and video; member 1: audio only. Peers: a0 v0 a1.
  MakeHub({{QVStreamType_Audio, QVStreamType_VideoSub0}, {QVStreamType_Audio}});
  ASSERT_EQ(peers_.size(), 3u);
  QVStream* audio = hub_->GetStream(QVStreamType_Alias4096).get();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(hub_->GetStream(QVStreamType_Alias4096).get(), audio);
  EXPECT_EQ(hub_->GetStream(QVStreamType_Audio).get(), audio);
  QVStream* video = hub_->GetStream(QVStreamType_Alias2048).get();
  ASSERT_NE(video, nullptr);
  EXPECT_NE(video, audio);
  EXPECT_EQ(hub_->GetStream(QVStreamType_CommandSend).get(), nullptr);

  const std::string sound = Pattern(100, 'A');
  const std::string picture = Pattern(100, 'V');
  size_t written = 0;
  int error = 0;
  ASSERT_EQ(audio->WriteAll(sound.data(), sound.size(), &written, &error), talk_base::SR_SUCCESS);
  ASSERT_EQ(video->WriteAll(picture.data(), picture.size(), &written, &error),
            talk_base::SR_SUCCESS);
  EXPECT_EQ(ReceiveAtPeer(peers_[0].get(), sound.size()), sound);
  EXPECT_EQ(ReceiveAtPeer(peers_[1].get(), picture.size()), picture);
  EXPECT_EQ(ReceiveAtPeer(peers_[2].get(), sound.size()), sound);
}

TEST_F(UnicastStreamHubTest, ReturnedFanOutLeavesTheMembersStreamsInPlace) {
  MakeHub({{QVStreamType_Audio}, {QVStreamType_Audio}});
  QVStreamRef audio = hub_->GetStream(QVStreamType_Audio);
  ASSERT_TRUE(audio);
  hub_->ReturnConnectedStream(audio.get());
  hub_->ReturnConnectedStream(audio.get());  // no longer the hub's: nothing happens

  QVStream* again = hub_->GetStream(QVStreamType_Audio).get();
  ASSERT_NE(again, nullptr);
  const std::string sound = Pattern(50);
  size_t written = 0;
  int error = 0;
  ASSERT_EQ(again->WriteAll(sound.data(), sound.size(), &written, &error), talk_base::SR_SUCCESS);
  for (auto& peer : peers_) EXPECT_EQ(ReceiveAtPeer(peer.get(), sound.size()), sound);
}

TEST_F(UnicastStreamHubTest, CloseAllClosesEveryMemberStreamAlsoThoseNeverFetched) {
  MakeHub({{QVStreamType_Audio, QVStreamType_Control}, {QVStreamType_Audio}});
  // A feature that still holds its stream.
  QVStream* audio = hub_->GetStream(QVStreamType_Audio).release();
  ASSERT_NE(audio, nullptr);
  hub_->CloseAll();
  EXPECT_EQ(audio->GetState(), talk_base::SS_CLOSED);
  for (auto& peer : peers_) EXPECT_TRUE(SeesClosed(peer.get()));
  hub_.reset();
  audio->Release();  // the stream outlived its hub; its members go with it
}

}  // namespace
