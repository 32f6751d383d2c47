#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/QVLiveDomainGroup.h"
#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "common/FacilityType.h"
#include "common/QVSocket/QVSocketManager.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/QVPlayer/TestFeature.h"
#include "tests/common/QVSocket/LogCapture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/NetnsEnvironment.h"

namespace {

using landisc::EmulatorEvents;
using landisc::Field;

const char kLoginCode[] = "4711";
const char kFeatureName[] = "QVTest_PlayFeature";
const char kDomainStatus[] = "QV_Notification_PlayTest_Lan_Status";
constexpr int kReceptionPort = 6618;
constexpr int kWaitMs = 30000;
// A play that a stop cuts short ends at once, not when its peer's time-out
// (10 to 15 s) runs out: generous against a loaded machine.
constexpr double kCutShortBoundSeconds = 0.5;

// Open descriptors of this process: what a finished session must leave as
// it found it.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

// The types the emulator accepted on one of its ports, in arrival order.
// The types the emulator gave the streams of one port, in the order the
// streams arrived (each connection reports on a thread of its own, so the
// lines themselves may come in another order).
std::vector<unsigned> AcceptedTypes(const EmulatorEvents& events, int port) {
  std::vector<std::pair<unsigned long, unsigned>> by_order;
  for (const std::string& line : events.Lines("stream_accepted")) {
    if (Field(line, "port") == std::to_string(port))
      by_order.emplace_back(std::stoul(Field(line, "order")), std::stoul(Field(line, "type")));
  }
  std::sort(by_order.begin(), by_order.end());
  std::vector<unsigned> types;
  for (const auto& entry : by_order) types.push_back(entry.second);
  return types;
}

// Polls (bounded) until `done` holds.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = kWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// This host drops its own connection attempts to one port of the receiver,
// as when the receiver has gone from the network, and counts them: once one
// is counted, a connect waits for an answer that never comes.
class DroppedConnects {
 public:
  DroppedConnects(const std::string& address, int port) {
    const std::string path = landisc::MakeTempDir() + "/dropped.nft";
    std::ofstream(path) << "table inet " << kTable << " {\n"
                        << "  chain out {\n"
                        << "    type filter hook output priority 0; policy accept;\n"
                        << "    ip daddr " << address << " tcp dport " << port << " counter drop\n"
                        << "  }\n"
                        << "}\n";
    int status = -1;
    const std::string output = qvtest::CommandOutput("nft -f " + path + " 2>&1", &status);
    EXPECT_EQ(0, status) << "nft: " << output;
  }
  ~DroppedConnects() { qvtest::CommandOutput(std::string("nft delete table inet ") + kTable + " 2>&1"); }
  DroppedConnects(const DroppedConnects&) = delete;
  DroppedConnects& operator=(const DroppedConnects&) = delete;

  bool Seen() const {
    const std::string rules = qvtest::CommandOutput(std::string("nft list table inet ") + kTable);
    std::smatch packets;
    return std::regex_search(rules, packets, std::regex("counter packets ([0-9]+)")) && packets[1] != "0";
  }

 private:
  static constexpr const char* kTable = "qvtest_dropped_connects";
};

class PlayMediaNetnsTest : public ::testing::Test {
 protected:
  PlayMediaNetnsTest()
      : factory_(kFeatureName, FacilityType_DesktopFeature),
        checkpoints_({QVPlayer::kCheckPointsNotification}) {
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
    execution_.Start();
    player_.Init(&execution_);
    domain_ = player_.GetDomain("LiveDomain_Lan", kDomainStatus);
    QVSocketManager::Instance();  // made once for the process, before any count
  }
  ~PlayMediaNetnsTest() override {
    player_.StopMedia();
    barrier_.PassThrough(&execution_);
    execution_.Stop();
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
    talk_base::LogMessage::LogThreads(false);
  }

  // Starts the emulator on host 2 and waits until it listens.
  std::unique_ptr<qvtest::PeerProcess> StartEmulator(const std::vector<std::string>& extra) {
    events_path_ = landisc::MakeTempDir() + "/events.jsonl";
    std::vector<std::string> argv = {"python3", landisc::EmulatorScript(), "--no-discovery",
                                     "--login-code", kLoginCode, "--events", events_path_,
                                     // The test feature sends no pictures, so no pace words
                                     // wait unread when the streams close.
                                     "--pace-initial", "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto emulator = std::make_unique<qvtest::PeerProcess>(2, argv);
    EXPECT_TRUE(Events().WaitFor("started", [](const std::vector<std::string>& l) { return !l.empty(); }));
    return emulator;
  }
  EmulatorEvents Events() const { return EmulatorEvents(events_path_); }

  BelongingsRecord Receiver(int port = kReceptionPort) {
    BelongingsRecord peer;
    peer.m_Address = qvtest::Peer(2).address;
    peer.m_Port = port;
    peer.m_Password = kLoginCode;
    peer.m_WantedFeature = 1;  // the desktop kind, which the test factory makes
    peer.DomainHandle = domain_;
    return peer;
  }

  // Waits until the execution thread has handled everything posted so far,
  // twice: an end report is posted from within the handling of another.
  void DrainExecution() {
    ASSERT_TRUE(barrier_.PassThrough(&execution_));
    ASSERT_TRUE(barrier_.PassThrough(&execution_));
  }

  // Plays to `peer` on this thread while another one waits until `waiting`
  // says the play waits for the receiver and then cuts it short as a stop
  // does. The play's result; `cut` tells whether the cut came while the
  // play waited, `ended_after` how long the play took to end after it.
  int PlayCutShort(BelongingsRecord* peer, const std::function<bool()>& waiting, bool* cut,
                   std::chrono::duration<double>* ended_after) {
    std::atomic<bool> returned{false};
    std::atomic<bool> cancelled{false};
    std::chrono::steady_clock::time_point cut_at;
    std::thread canceller([&] {
      WaitUntil([&] { return returned.load() || waiting(); });
      if (returned.load()) return;
      cut_at = std::chrono::steady_clock::now();
      cancelled = true;
      player_.CancelPlay();
    });
    const int result = player_.PlayMedia(peer);
    const auto ended_at = std::chrono::steady_clock::now();
    returned = true;
    canceller.join();
    *cut = cancelled.load();
    *ended_after = ended_at - cut_at;
    return result;
  }

  bool EveryStreamClosed(size_t accepted) {
    return Events().WaitFor("stream_closed", [accepted](const std::vector<std::string>& lines) {
      return lines.size() >= accepted;
    });
  }

  TestFeatureFactory factory_;
  RecordingReceiver checkpoints_;
  talk_base::Thread execution_;
  QVPlayer player_;
  QVLiveDomain* domain_ = nullptr;
  PostBarrier barrier_;
  std::string events_path_;
};

TEST_F(PlayMediaNetnsTest, EveryRoadOfAPlayGivesItsResultAndLeavesNothingBehind) {
  REQUIRE_TEST_NAMESPACE();
  ASSERT_NE(nullptr, domain_);
  struct Case {
    const char* name;
    std::vector<std::string> emulator;  // empty: nobody listens
    bool init_ok;
    int result;
    std::vector<unsigned> video_port_types;  // what the agreed options open, in order
    std::vector<unsigned> audio_port_types;
  };
  const Case cases[] = {
      {"accepted, control, command and data", {"--answer-options", "0x31", "--stream-mask", "0x8FF"},
       true, 0, {4, 128, 8, 16, 32, 64}, {2}},
      {"accepted, pictures and sound only", {"--answer-options", "0x2", "--stream-mask", "0x883"},
       true, 0, {128}, {2}},
      {"refused", {"--auth-mode", "refuse"}, true, 3, {}, {}},
      {"dropped before answering", {"--auth-mode", "drop"}, true, 2, {}, {}},
      {"unreachable", {}, true, 2, {}, {}},
      {"feature set-up fails", {"--answer-options", "0x2", "--stream-mask", "0x883"}, false, 7,
       {128}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    factory_.log().init_ok = c.init_ok;
    std::unique_ptr<qvtest::PeerProcess> emulator;
    if (!c.emulator.empty()) emulator = StartEmulator(c.emulator);
    const int descriptors = OpenDescriptors();
    const int created = factory_.log().created.load();

    BelongingsRecord peer = Receiver();
    ASSERT_EQ(c.result, player_.PlayMedia(&peer));
    EXPECT_EQ(created + 1, factory_.log().created.load());

    const size_t accepted = c.video_port_types.size() + c.audio_port_types.size();
    if (!c.emulator.empty()) {
      // The emulator reports each stream once it has taken it in.
      Events().WaitFor("stream_accepted", [accepted](const std::vector<std::string>& lines) {
        return lines.size() >= accepted;
      });
      EXPECT_EQ(c.video_port_types, AcceptedTypes(Events(), kReceptionPort + 1));
      EXPECT_EQ(c.audio_port_types, AcceptedTypes(Events(), kReceptionPort + 2));
      EXPECT_TRUE(Events().Lines("stream_unexpected").empty());
    }
    if (c.result == 0) {
      EXPECT_TRUE(player_.IsPlaying());
      EXPECT_TRUE(factory_.log().board_seen_during_init);
      player_.StopMedia();
      DrainExecution();
    }
    EXPECT_FALSE(player_.IsPlaying());
    EXPECT_EQ(factory_.log().created.load(), factory_.log().destroyed.load());
    if (accepted) {
      EXPECT_TRUE(EveryStreamClosed(accepted));
    }
    EXPECT_EQ(descriptors, OpenDescriptors()) << "a hub, stream or descriptor was left";
  }
}

TEST_F(PlayMediaNetnsTest, StopClosesEveryStreamAndTheEmulatorSeesTheirEnd) {
  REQUIRE_TEST_NAMESPACE();
  auto emulator = StartEmulator({"--answer-options", "0x31", "--stream-mask", "0x8FF"});
  BelongingsRecord peer = Receiver();
  ASSERT_EQ(0, player_.PlayMedia(&peer));
  EXPECT_EQ(0xFFu, factory_.log().opened_streams.load());  // the alias names no stream of its own

  // A play of any road while one runs does nothing and reports success, so
  // the application shows no error.
  BelongingsRecord again = Receiver();
  EXPECT_EQ(0, player_.PlayMedia(&again));
  EXPECT_EQ(0, player_.Play(&again));
  std::unique_ptr<QVLiveDomainGroup> group(domain_->NewGroup("QV_LanDomain_Group_Unicast"));
  ASSERT_NE(nullptr, group);
  BelongingsRecord member = Receiver();
  member.m_bValid = true;
  ASSERT_TRUE(group->AddMember(member));
  EXPECT_EQ(0, player_.BroadcastMedia(group.get()));
  EXPECT_TRUE(player_.IsPlaying());
  EXPECT_EQ(1u, Events().Lines("auth_request").size());
  EXPECT_EQ(1, factory_.log().created.load());

  player_.StopMedia();
  DrainExecution();
  EXPECT_FALSE(player_.IsPlaying());
  EXPECT_EQ(1, factory_.log().stops.load());
  ASSERT_TRUE(EveryStreamClosed(7));
  for (const std::string& line : Events().Lines("stream_closed")) {
    EXPECT_EQ("eof", Field(line, "reason")) << line;
  }
  EXPECT_TRUE(checkpoints_.PostsNamed(QVPlayer::kCheckPointsNotification).size() == 1)
      << "only the start-up checkpoint";
}

TEST_F(PlayMediaNetnsTest, AFeatureThatEndsByItselfGivesCheckpointThree) {
  REQUIRE_TEST_NAMESPACE();
  auto emulator = StartEmulator({"--answer-options", "0x2", "--stream-mask", "0x883"});
  BelongingsRecord peer = Receiver();
  ASSERT_EQ(0, player_.PlayMedia(&peer));
  const int descriptors_playing = OpenDescriptors();

  factory_.last()->EndPipeline();  // as its streamer does, on a thread of its own
  DrainExecution();

  EXPECT_FALSE(player_.IsPlaying());
  EXPECT_EQ(1, factory_.log().ends_reported.load());
  EXPECT_EQ(factory_.log().created.load(), factory_.log().destroyed.load());
  auto posts = checkpoints_.PostsNamed(QVPlayer::kCheckPointsNotification);
  ASSERT_EQ(2u, posts.size());
  EXPECT_EQ(3, posts.back()["CHECKPOINT"].GetInt());
  EXPECT_TRUE(EveryStreamClosed(2));
  EXPECT_LT(OpenDescriptors(), descriptors_playing);

  // The player plays again afterwards.
  BelongingsRecord next = Receiver();
  EXPECT_EQ(0, player_.PlayMedia(&next));
}

// A stop while the play waits for a receiver that does not answer: the
// receiver stopped (its kernel still takes the connection and the request),
// gone from the network before the connection, or gone before the session's
// streams. The play ends at once with 2, as when the peer cannot be
// reached, and leaves nothing behind.
TEST_F(PlayMediaNetnsTest, AStopCutsShortEveryWaitForAReceiverThatDoesNotAnswer) {
  REQUIRE_TEST_NAMESPACE();
  struct Case {
    const char* name;
    bool receiver;       // the emulator runs
    bool stop_receiver;  // and is stopped once it listens
    int dropped_port;    // 0: none
    const char* waiting_log;  // once logged, the play waits (null: the dropped connect says so)
  };
  const Case cases[] = {
      {"the answer of a stopped receiver", true, true, 0, "Read authentication response"},
      {"the connect to a receiver gone", false, false, kReceptionPort, nullptr},
      {"the connects of the session's streams", true, false, kReceptionPort + 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<qvtest::PeerProcess> emulator;
    if (c.receiver) emulator = StartEmulator({"--answer-options", "0x2", "--stream-mask", "0x883"});
    if (c.stop_receiver) {
      ASSERT_EQ(0, kill(emulator->pid(), SIGSTOP));
    }
    std::unique_ptr<DroppedConnects> dropped;
    if (c.dropped_port) dropped = std::make_unique<DroppedConnects>(qvtest::Peer(2).address, c.dropped_port);
    const int descriptors = OpenDescriptors();
    LogCapture log;

    BelongingsRecord peer = Receiver();
    bool cut = false;
    std::chrono::duration<double> ended_after{};
    const int result = PlayCutShort(
        &peer, [&] { return c.waiting_log ? log.Contains(c.waiting_log) : dropped->Seen(); }, &cut, &ended_after);
    std::fprintf(stderr, "%s: the play ended %.3f s after the stop\n", c.name, ended_after.count());
    EXPECT_TRUE(cut) << "the play never waited:\n" << log.Text();
    EXPECT_EQ(QVPlayer::kPlayUnreachable, result);
    EXPECT_LT(ended_after.count(), kCutShortBoundSeconds) << "the play waited out its receiver";
    EXPECT_FALSE(player_.IsPlaying());
    EXPECT_EQ(factory_.log().created.load(), factory_.log().destroyed.load());
    EXPECT_EQ(descriptors, OpenDescriptors()) << "a stream or descriptor was left";
    if (c.stop_receiver) kill(emulator->pid(), SIGCONT);
  }
}

}  // namespace
