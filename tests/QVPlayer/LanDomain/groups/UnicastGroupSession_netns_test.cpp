// One session's streams to three receiver emulators, each on its own test
// host (hosts 2 to 4; the test runs on host 1), through the broker's group
// mode as the player plays to a group.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/QVSocket/QVSocketManager.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/LanDomain/QVLanUnicastStream.h"
#include "QVPlayer/LanDomain/QVLanUnicastStreamHub.h"
#include "QVPlayer/QVBroker.h"
#include "QVPlayer/QVLiveDomainGroup.h"
#include "QVPlayer/QVStreamType.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

constexpr int kReceptionPort = 6618;
constexpr const char* kLoginCode = "4711";
// Control and one video sub-stream; the emulators expect the same.
constexpr unsigned kMask = QVStreamType_Control | QVStreamType_Video | QVStreamType_VideoSub0;
constexpr const char* kEmulatorMask = "0x85";
constexpr size_t kStreamsPerSession = 2;
constexpr size_t kFirstHost = 2;
constexpr size_t kReceivers = 3;

enum class Receiver { kAccepts, kRefuses, kStalls, kDrops, kAbsent };

const char* AuthMode(Receiver receiver) {
  switch (receiver) {
    case Receiver::kRefuses:
      return "refuse";
    case Receiver::kStalls:
      return "stall";
    case Receiver::kDrops:
      return "drop";
    default:
      return "accept";
  }
}

std::set<int> OpenDescriptors() {
  std::set<int> open;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return open;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != dirfd(dir)) open.insert(fd);
  }
  closedir(dir);
  return open;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture as the streaming gate frames it: the payload length and a time
// stamp, both little-endian, then the payload.
std::string VideoFrame(const std::string& payload) {
  std::string frame;
  for (uint32_t word : {static_cast<uint32_t>(payload.size()), 0u}) {
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>(word >> shift));
  }
  return frame + payload;
}

std::string Payload(int index) {
  std::ostringstream text;
  text << "picture " << index << " ";
  return text.str() + std::string(1000 + index, static_cast<char>('a' + index % 26));
}

class UnicastGroupSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    ASSERT_GE(qvtest::HostCount(), kFirstHost + kReceivers - 1);
    ASSERT_TRUE(domain_.Init());
    ASSERT_TRUE(domain_.Login("alice", "secret"));
    group_.reset(domain_.NewGroup(QVLanDomain::kUnicastGroupKind));
    ASSERT_NE(group_, nullptr);
    // The process-wide socket manager exists from here on, with its pipe.
    QVSocketManager::Instance();
  }

  void TearDown() override {
    if (!baseline_.empty()) {
      const std::set<int> open = OpenDescriptors();
      std::vector<int> left;
      std::set_difference(open.begin(), open.end(), baseline_.begin(), baseline_.end(),
                          std::back_inserter(left));
      EXPECT_TRUE(left.empty()) << left.size() << " descriptor(s) left open";
    }
  }

  // Receiver r (0-based) is test host kFirstHost + r.
  static std::string AddressOf(size_t r) { return qvtest::Peer(kFirstHost + r).address; }
  std::string EventsPath(size_t r) const { return dir_ + "/events-" + std::to_string(r) + ".jsonl"; }
  std::string DumpDir(size_t r) const { return dir_ + "/dump-" + std::to_string(r); }
  landisc::EmulatorEvents Events(size_t r) const { return landisc::EmulatorEvents(EventsPath(r)); }

  // Starts the receivers that are not absent, makes every receiver a
  // member, and takes the descriptor baseline.
  void StartReceivers(const std::array<Receiver, kReceivers>& receivers) {
    receivers_ = receivers;
    for (size_t r = 0; r < kReceivers; ++r) {
      if (receivers[r] != Receiver::kAbsent) {
        emulators_[r] = std::make_unique<qvtest::PeerProcess>(
            kFirstHost + r,
            std::vector<std::string>{"python3", landisc::EmulatorScript(), "--no-discovery",
                                     "--login-code", kLoginCode, "--stream-mask", kEmulatorMask,
                                     "--auth-mode", AuthMode(receivers[r]), "--dump-dir",
                                     DumpDir(r), "--events", EventsPath(r)},
            dir_ + "/emulator-" + std::to_string(r) + ".log");
        ASSERT_TRUE(Events(r).WaitFor("started", [](const auto& lines) { return !lines.empty(); }))
            << "receiver " << r << " did not start";
      }
      BelongingsRecord member;
      member.m_bValid = true;
      member.m_Address = AddressOf(r);
      member.m_Port = kReceptionPort;
      member.DomainHandle = static_cast<QVLiveDomain*>(&domain_);
      ASSERT_TRUE(group_->AddMember(member));
    }
    baseline_ = OpenDescriptors();
  }

  int Authenticate() {
    BelongingsRecord login;  // what the user typed for the group
    login.m_Password = kLoginCode;
    broker_.SetPeer(login);
    broker_.SetGroup(group_.get());
    return broker_.Authenticate();
  }

  bool Accepts(size_t r) const { return receivers_[r] == Receiver::kAccepts; }
  size_t AcceptingCount() const {
    return static_cast<size_t>(std::count(receivers_.begin(), receivers_.end(), Receiver::kAccepts));
  }

  static bool WriteFrame(QVStream* video, const std::string& payload) {
    const std::string frame = VideoFrame(payload);
    size_t written = 0;
    int error = 0;
    return video->WriteAll(frame.data(), frame.size(), &written, &error) ==
               talk_base::SR_SUCCESS &&
           written == frame.size();
  }

  bool WaitForEvents(size_t r, const std::string& event, size_t count) const {
    return Events(r).WaitFor(event, [count](const auto& lines) { return lines.size() >= count; });
  }

  size_t CountEvents(size_t r, const std::string& event) const {
    return Events(r).Lines(event).size();
  }

  // Every stream the receiver accepted has ended at its side.
  bool SeesSessionEnd(size_t r) const {
    return Events(r).WaitFor("stream_closed", [&](const auto& closed) {
      return closed.size() == CountEvents(r, "stream_accepted");
    });
  }

  std::string VideoDump(size_t r) const { return ReadFile(DumpDir(r) + "/video.h264"); }

  const std::string dir_ = landisc::MakeTempDir();
  QVLanDomain domain_;
  std::unique_ptr<QVLiveDomainGroup> group_;
  QVBroker broker_;
  std::array<Receiver, kReceivers> receivers_{};
  std::array<std::unique_ptr<qvtest::PeerProcess>, kReceivers> emulators_;
  std::set<int> baseline_;
};

struct SessionCase {
  const char* name;
  std::array<Receiver, kReceivers> receivers;  // in address order
  int auth_result;
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

class UnicastGroupSessionCases : public UnicastGroupSessionTest,
                                 public ::testing::WithParamInterface<SessionCase> {};

// Each receiver is asked on its own: only those that accepted get the
// session's streams, wherever the others stand in address order, and
// every stream ends with the session.
TEST_P(UnicastGroupSessionCases, OnlyAcceptingReceiversGetTheSession) {
  const SessionCase& c = GetParam();
  StartReceivers(c.receivers);
  ASSERT_EQ(Authenticate(), c.auth_result);
  for (size_t r = 0; r < kReceivers; ++r) {
    if (c.receivers[r] == Receiver::kRefuses) {
      const auto answers = Events(r).Lines("auth_answer");
      ASSERT_EQ(answers.size(), 1u) << "receiver " << r << " was not asked";
      EXPECT_EQ(landisc::Field(answers[0], "accept"), "3");
    }
  }

  QVStreamHub* hub = broker_.SetupChannels(kMask);
  if (AcceptingCount() == 0) {
    EXPECT_EQ(hub, nullptr);
  } else {
    ASSERT_NE(hub, nullptr);
    auto* group_hub = dynamic_cast<QVLanUnicastStreamHub*>(hub);
    ASSERT_NE(group_hub, nullptr);
    EXPECT_EQ(group_hub->MemberHubCount(), AcceptingCount());
    QVStream* video = hub->GetStream(QVStreamType_Alias2048).get();
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(WriteFrame(video, Payload(1)));
    for (size_t r = 0; r < kReceivers; ++r) {
      if (!Accepts(r)) continue;
      SCOPED_TRACE("receiver " + std::to_string(r));
      ASSERT_TRUE(WaitForEvents(r, "video_frame", 1));
      EXPECT_EQ(VideoDump(r), Payload(1));
      EXPECT_EQ(CountEvents(r, "stream_accepted"), kStreamsPerSession);
    }
    hub->CloseAll();
    broker_.ReleaseStreamHub(hub);
  }
  for (size_t r = 0; r < kReceivers; ++r) {
    if (c.receivers[r] == Receiver::kAbsent) continue;
    SCOPED_TRACE("receiver " + std::to_string(r));
    EXPECT_TRUE(SeesSessionEnd(r));
    if (!Accepts(r)) {
      EXPECT_EQ(CountEvents(r, "stream_accepted"), 0u);
    }
  }
}

constexpr Receiver A = Receiver::kAccepts;

INSTANTIATE_TEST_SUITE_P(
    Receivers, UnicastGroupSessionCases,
    ::testing::Values(
        SessionCase{"LastRefuses", {A, A, Receiver::kRefuses}, QVBroker::kAccepted},
        SessionCase{"FirstRefuses", {Receiver::kRefuses, A, A}, QVBroker::kAccepted},
        SessionCase{"MiddleStaysSilent", {A, Receiver::kStalls, A}, QVBroker::kAccepted},
        SessionCase{"MiddleHangsUp", {A, Receiver::kDrops, A}, QVBroker::kAccepted},
        SessionCase{"MiddleAbsent", {A, Receiver::kAbsent, A}, QVBroker::kAccepted},
        SessionCase{"NobodyAccepts",
                    {Receiver::kRefuses, Receiver::kAbsent, Receiver::kRefuses},
                    QVBroker::kRefused}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

// The first receiver in address order dies mid-session: the group stream
// drops it and the other two receive every picture, before and after.
TEST_F(UnicastGroupSessionTest, KilledReceiverIsDroppedAndTheOthersGoOn) {
  StartReceivers({A, A, A});
  ASSERT_EQ(Authenticate(), QVBroker::kAccepted);
  QVStreamHub* hub = broker_.SetupChannels(kMask);
  ASSERT_NE(hub, nullptr);
  auto* video = dynamic_cast<QVLanUnicastStream*>(hub->GetStream(QVStreamType_VideoSub0).get());
  ASSERT_NE(video, nullptr);
  ASSERT_EQ(video->MemberCount(), kReceivers);

  std::string sent;
  int frames = 0;
  ASSERT_TRUE(WriteFrame(video, Payload(frames)));
  sent += Payload(frames++);
  for (size_t r = 0; r < kReceivers; ++r) ASSERT_TRUE(WaitForEvents(r, "video_frame", 1));

  const size_t dead = 0;
  kill(emulators_[dead]->pid(), SIGKILL);
  ASSERT_NE(emulators_[dead]->WaitForExit(landisc::kEventWaitMs), -1);
  // Its kernel resets the connections at the next write or two; the stream
  // goes on writing all the while.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (video->MemberCount() == kReceivers && std::chrono::steady_clock::now() < give_up) {
    ASSERT_TRUE(WriteFrame(video, Payload(frames)));
    sent += Payload(frames++);
    std::this_thread::sleep_for(std::chrono::milliseconds(landisc::kPollStepMs));
  }
  ASSERT_EQ(video->MemberCount(), kReceivers - 1);
  ASSERT_TRUE(WriteFrame(video, Payload(frames)));
  sent += Payload(frames++);

  for (size_t r = 1; r < kReceivers; ++r) {
    SCOPED_TRACE("receiver " + std::to_string(r));
    ASSERT_TRUE(WaitForEvents(r, "video_frame", static_cast<size_t>(frames)));
    EXPECT_EQ(VideoDump(r), sent);
  }
  hub->CloseAll();
  broker_.ReleaseStreamHub(hub);
  for (size_t r = 1; r < kReceivers; ++r) EXPECT_TRUE(SeesSessionEnd(r));
}

// A receiver that accepted but is gone by the channel set-up is left out,
// logged under the member set-up's own name; the others get the session.
TEST_F(UnicastGroupSessionTest, AMemberWhoseChannelsFailIsLeftOutAndLogged) {
  StartReceivers({A, A, A});
  ASSERT_EQ(Authenticate(), QVBroker::kAccepted);
  const size_t gone = 1;
  kill(emulators_[gone]->pid(), SIGKILL);
  ASSERT_NE(emulators_[gone]->WaitForExit(landisc::kEventWaitMs), -1);

  LogCapture log;
  QVStreamHub* hub = broker_.SetupChannels(kMask);
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(dynamic_cast<QVLanUnicastStreamHub*>(hub)->MemberHubCount(), kReceivers - 1);
  EXPECT_TRUE(log.Contains("SetupChannelsForEach: RequestConnectedStream with error: 0"))
      << log.Text();
  EXPECT_FALSE(log.Contains("SetupChannels: RequestConnectedStream")) << log.Text();
  hub->CloseAll();
  broker_.ReleaseStreamHub(hub);
  for (size_t r : {0u, 2u}) EXPECT_TRUE(SeesSessionEnd(r));
}

// A group that ends while its hub is still out closes every member stream.
TEST_F(UnicastGroupSessionTest, EndingTheGroupEndsEveryMembersStreams) {
  StartReceivers({A, Receiver::kRefuses, A});
  ASSERT_EQ(Authenticate(), QVBroker::kAccepted);
  QVStreamHub* hub = broker_.SetupChannels(kMask);
  ASSERT_NE(hub, nullptr);
  QVStream* video = hub->GetStream(QVStreamType_VideoSub0).get();
  ASSERT_NE(video, nullptr);
  video->AddRef();  // a feature that has not let go of its stream yet
  ASSERT_TRUE(WriteFrame(video, Payload(1)));

  group_.reset();  // takes the hub along
  for (size_t r : {0u, 2u}) {
    SCOPED_TRACE("receiver " + std::to_string(r));
    EXPECT_TRUE(WaitForEvents(r, "stream_closed", kStreamsPerSession));
    EXPECT_TRUE(SeesSessionEnd(r));
  }
  EXPECT_FALSE(WriteFrame(video, Payload(2)));
  video->Release();
}

}  // namespace
