// The pushed desktop against stand-in sources and streamers: the producer
// build and its failures, play, suspend, resume and stop, the end report,
// and the host side's commands, which reach the feature on its owner thread.
#include "QVDesktop/QVPushDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <optional>

#include "base/MessageHandler.h"
#include "base/ScopedCurrentThread.h"
#include "base/Thread.h"
#include "common/NotificationManager.h"
#include "tests/QVDesktop/PushFakes.h"
#include "tests/common/QVSocket/LogCapture.h"
#include "tests/support/ThreadTasks.h"

namespace pushtest {
namespace {

FakeFactories g_fakes;

// Takes a QVObj rather than a number so that a test can also send a command of the wrong type,
// such as the string "101".
void PostCommand(const QVObj& command) {
  QVObjMap data;
  data["CMD"] = command;
  NotificationManager::Instance()->PostNotification("Notification_Command", data);
}

using Task = qvtest::PostedTask;

class EndRecorder : public sigslot::has_slots<> {
 public:
  void Attach(QVPlayerFeature& feature) { feature.SignalStateChanged.connect(this, &EndRecorder::OnEnd); }
  void OnEnd(void*, int state) {
    ++ends;
    lastState = state;
  }
  // Atomic because the slot runs on the owner thread while the test reads the counts from its own.
  std::atomic<int> ends{0};
  std::atomic<int> lastState{0};
};

// Answers "Notification_Feature_Request_Init" as the host's component
// would: with command 101, on the posting thread.
class InitAnswerer : public QVNotification {
 public:
  InitAnswerer() { NotificationManager::Instance()->AddNotification("Notification_Feature_Request_Init", this); }
  ~InitAnswerer() override {
    NotificationManager::Instance()->RemoveNotification("Notification_Feature_Request_Init", this);
  }
  // The answer goes out while Init is still waiting on its own request, so Init finds the consumer
  // prepared and returns true. Without this listener, host mode Init returns false.
  void OnNotification(const std::string&, QVObjMap&) override { PostCommand(QVObj(int32_t(101))); }
};

class PlayRequestListener : public QVNotification {
 public:
  PlayRequestListener() { NotificationManager::Instance()->AddNotification("Notification_Feature_Request_Play", this); }
  ~PlayRequestListener() override {
    NotificationManager::Instance()->RemoveNotification("Notification_Feature_Request_Play", this);
  }
  void OnNotification(const std::string&, QVObjMap&) override { ++heard; }
  // A plain int is enough: the notification is delivered on the thread that posts it, here the
  // test's own.
  int heard = 0;
};

class QVPushDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLog();
    owner_.Start();
  }
  // Runs after the test body, so features local to a test are destroyed while the owner thread is
  // still running.
  void TearDown() override { owner_.Stop(); }

  // Everything posted to the owner so far has run. (A Send may overtake
  // posted messages, so the marker is posted too.)
  void Flush() {
    std::promise<void> reached;
    Task marker([&] { reached.set_value(); });
    owner_.Post(&marker);
    // The time limit turns a stuck owner thread into a failed test instead of a hang.
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  bool InitOnOwner(QVPushDesktop& feature, bool host) {
    bool result = false;
    Task init([&] { result = feature.Init(&owner_, host, nullptr); });
    // Send returns only after the task has run, so the result captured by reference is set before
    // it is read.
    owner_.Send(&init);
    return result;
  }

  talk_base::Thread owner_;
};

TEST_F(QVPushDesktopTest, ThePictureSizeIsTheCapturedDisplaysAndOnlyTheFirstReadMaySwitch) {
  QVPushDesktop feature;
  int width = 0;
  unsigned height = 0;
  feature.GetVideoSize(&width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720u);
  // This size must not show up in the later read, which has to give the source's own size.
  feature.SetVideoSize(800, 600);
  Log().width = 1366.7f;
  Log().height = 768.2f;
  ASSERT_TRUE(feature.Init(&owner_, false, nullptr));
  feature.GetVideoSize(&width, &height);
  // Fractions are cut off, not rounded: 1366.7 gives 1366, where rounding would give 1367.
  EXPECT_EQ(width, 1366);
  EXPECT_EQ(height, 768u);
  EXPECT_EQ(Log().resolutionAdjusts, (std::vector<bool>{true, false}));
  EXPECT_EQ(Log().liveSources, 1);
}

TEST_F(QVPushDesktopTest, TheProducerGetsTheReadersAndTheHub) {
  QVPushDesktop feature;
  // A made-up address that is only passed along and compared; there is no object behind it to use.
  auto* hub = reinterpret_cast<QVStreamHub*>(0x1000);
  feature.SetStreamHub(hub);
  ASSERT_TRUE(feature.Init(&owner_, false, nullptr));
  EXPECT_NE(Log().streamerVideo, nullptr);
  EXPECT_NE(Log().streamerAudio, nullptr);
  EXPECT_EQ(Log().streamerHub, hub);
  unsigned mask = 0;
  feature.QueryStreamFlags(&mask);
  // Bit 2 goes with the sound: it is set here, where the streamer got an audio reader, and must be
  // clear in the next test, where it got none.
  EXPECT_EQ(mask & 2u, 2u);
}

TEST_F(QVPushDesktopTest, WithoutSoundOptionNoSoundIsAskedForOrStreamed) {
  QVPushDesktop feature;
  feature.SetOptions(0x200);
  LogCapture log;
  ASSERT_TRUE(feature.Init(&owner_, false, nullptr));
  EXPECT_EQ(Log().audioRequests, 0);
  EXPECT_EQ(Log().streamerAudio, nullptr);
  unsigned mask = 0;
  feature.QueryStreamFlags(&mask);
  EXPECT_EQ(mask & 2u, 0u);
  // Sound that was not asked for is no failure, so the message expected for a missing reader must
  // not appear.
  EXPECT_FALSE(log.Contains("audio reader"));
}

TEST_F(QVPushDesktopTest, AMissingSoundReaderOnlyCostsTheSound) {
  Log().hasAudioReader = false;
  QVPushDesktop feature;
  LogCapture log;
  ASSERT_TRUE(feature.Init(&owner_, false, nullptr));
  EXPECT_TRUE(log.Contains("Get audio reader failed!!!"));
  EXPECT_EQ(Log().streamerAudio, nullptr);
  EXPECT_NE(Log().streamerVideo, nullptr);
}

struct BuildFailure {
  const char* name;
  // Points at the one switch in the log that the case turns off, so a single test body serves
  // every failure.
  bool PushLog::*what;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const BuildFailure& c, std::ostream* os) { *os << c.name; }

class BuildFailureTest : public QVPushDesktopTest, public ::testing::WithParamInterface<BuildFailure> {};

TEST_P(BuildFailureTest, InitFailsAndTheFeatureHoldsNothing) {
  QVPushDesktop feature;
  Log().*(GetParam().what) = false;
  EXPECT_FALSE(feature.Init(&owner_, false, nullptr));
  // Checked while the feature is still alive, so a failed Init must itself release what it had
  // built and not leave that to the destructor.
  EXPECT_EQ(Log().liveSources, 0);
  EXPECT_EQ(Log().liveStreamers, 0);
  feature.Play();
  feature.Stop();
  EXPECT_FALSE(Log().Saw("streamer start"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BuildFailureTest,
    ::testing::Values(BuildFailure{"NoSource", &PushLog::sourceMade}, BuildFailure{"SourceInit", &PushLog::sourceInits},
                      BuildFailure{"NoVideoReader", &PushLog::hasVideoReader},
                      BuildFailure{"NoStreamer", &PushLog::streamerMade},
                      BuildFailure{"StreamerInit", &PushLog::streamerInits}),
    [](const ::testing::TestParamInfo<BuildFailure>& info) { return std::string(info.param.name); });

TEST_F(QVPushDesktopTest, PlaySuspendResumeAndStop) {
  QVPushDesktop feature;
  ASSERT_TRUE(feature.Init(&owner_, false, nullptr));
  EXPECT_EQ(feature.GetState(), 1001);
  EXPECT_TRUE(feature.Play());
  EXPECT_TRUE(feature.IsPlaying());
  feature.Suspend();
  feature.Resume();
  LogCapture log;
  feature.Stop();
  EXPECT_EQ(feature.GetState(), 1004);
  EXPECT_TRUE(log.Contains("Feature PDT exited!"));
  // The source starts before the streamer that reads from it, and stops after it.
  EXPECT_EQ(Log().events, (std::vector<std::string>{"source init", "source start", "streamer start",
                                                    "streamer suspend", "streamer resume", "streamer stop",
                                                    "source stop"}));
  EXPECT_EQ(Log().liveStreamers, 0);
  feature.Suspend();  // no streamer any more: nothing
  // Still the seven events listed above, so the late Suspend added none.
  EXPECT_EQ(Log().events.size(), 7u);
}

TEST_F(QVPushDesktopTest, ThePipelinesEndIsReportedOnceOnTheOwnerThreadAndNotAfterStop) {
  QVPushDesktop feature;
  EndRecorder recorder;
  recorder.Attach(feature);
  ASSERT_TRUE(InitOnOwner(feature, false));
  feature.Play();
  FakeStreamer* streamer = g_fakes.LastStreamer();
  std::thread streamerThread([streamer] {
    streamer->End();
    streamer->End();
  });
  // Joining first puts whatever the two End calls post into the owner's queue ahead of the marker
  // that Flush posts.
  streamerThread.join();
  Flush();
  EXPECT_EQ(recorder.ends, 1);
  EXPECT_EQ(recorder.lastState, 1007);
  // The end is only reported to listeners, as 1007; the feature's own state stays at playing,
  // 1002, until Stop is called.
  EXPECT_EQ(feature.GetState(), 1002);
  feature.Stop();
  // Stands for a report that arrives late, after Stop; the count must stay at one.
  feature.OnStreamerStateChanged(nullptr, 1007);
  Flush();
  EXPECT_EQ(recorder.ends, 1);
}

TEST_F(QVPushDesktopTest, HostModePreparesTheConsumerWhenAnsweredWithCommand101) {
  InitAnswerer answerer;
  QVPushDesktop feature;
  EXPECT_TRUE(InitOnOwner(feature, true));
  EXPECT_TRUE(feature.IsConsumerReady());
  PlayRequestListener play;
  feature.StartStreaming();
  EXPECT_EQ(play.heard, 1);
  // StartStreaming only asks the host to play. The state moves from 1001 to 1002 when command 102
  // comes back.
  EXPECT_EQ(feature.GetState(), 1001);
  PostCommand(QVObj(int32_t(102)));
  Flush();
  EXPECT_EQ(feature.GetState(), 1002);
  EXPECT_TRUE(Log().Saw("consumer start"));
}

TEST_F(QVPushDesktopTest, AStartBeforeAnyPreparationEndsTheFeature) {
  QVPushDesktop feature;
  EndRecorder recorder;
  recorder.Attach(feature);
  // Nobody answers the request, so no command 101 has prepared a consumer when 102 arrives below.
  EXPECT_FALSE(InitOnOwner(feature, true));
  LogCapture log;
  PostCommand(QVObj(int32_t(102)));
  Flush();
  EXPECT_TRUE(log.Contains("PDT Start error!"));
  EXPECT_TRUE(log.Contains("Feature PDT exiting"));
  EXPECT_EQ(feature.GetState(), 1007);
  EXPECT_EQ(recorder.ends, 1);
}

TEST_F(QVPushDesktopTest, OtherCommandsAndDataWithoutAnIntegerCommandAreIgnored) {
  QVPushDesktop feature;
  EXPECT_FALSE(InitOnOwner(feature, true));
  // Counted after Init, so that only events caused by the commands below can make a difference.
  const size_t before = Log().events.size();
  PostCommand(QVObj(int32_t(7)));
  PostCommand(QVObj("101"));
  QVObjMap none;
  NotificationManager::Instance()->PostNotification("Notification_Command", none);
  Flush();
  EXPECT_EQ(Log().events.size(), before);
  EXPECT_EQ(feature.GetState(), 1001);
}

// Also from a thread that has the owner made current by hand, as the
// player's main thread has while it plays: the owner check asks for the OS
// thread, not for the current thread.
TEST_F(QVPushDesktopTest, ACommandPostedElsewhereRunsOnTheOwnerThread) {
  for (bool ownerCurrentHere : {false, true}) {
    // Without a fresh log, the "source init" of the first pass would satisfy the check in the
    // second.
    ResetLog();
    QVPushDesktop feature;
    EXPECT_FALSE(InitOnOwner(feature, true));
    std::thread::id ownerId;
    Task whoAmI([&] { ownerId = std::this_thread::get_id(); });
    owner_.Send(&whoAmI);
    {
      // Empty in the first pass. In the second it makes the owner current on this thread just for
      // the post, and is gone before Flush.
      std::optional<talk_base::ScopedCurrentThread> current;
      if (ownerCurrentHere) current.emplace(&owner_);
      PostCommand(QVObj(int32_t(101)));
    }
    Flush();
    EXPECT_TRUE(Log().Saw("source init")) << ownerCurrentHere;
    EXPECT_EQ(Log().sourceInitThread, ownerId) << ownerCurrentHere;
    EXPECT_TRUE(feature.IsConsumerReady()) << ownerCurrentHere;
  }
}

TEST_F(QVPushDesktopTest, ADeletedFeatureIsNeverCalledForACommandStillQueued) {
  auto feature = std::make_unique<QVPushDesktop>();
  EXPECT_FALSE(InitOnOwner(*feature, true));
  // Hold the owner busy while a command is queued for the feature, then
  // delete the feature before the owner comes to it.
  std::mutex mutex;
  std::condition_variable changed;
  bool busy = false, release = false;
  Task hold([&] {
    std::unique_lock<std::mutex> lock(mutex);
    busy = true;
    changed.notify_all();
    // Waiting gives up the mutex, which lets the test see busy and later set release. The limit
    // keeps a failed test from blocking the owner for good.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
  });
  owner_.Post(&hold);
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Once busy is set, the owner is inside the hold task, so the command posted next must stay
    // queued until release.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return busy; }));
  }
  PostCommand(QVObj(int32_t(101)));
  feature.reset();
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  Flush();
  // The first command tested the message already queued; this one tests that the deleted feature
  // no longer listens for notifications.
  PostCommand(QVObj(int32_t(101)));
  Flush();
  EXPECT_FALSE(Log().Saw("source init"));
}

TEST_F(QVPushDesktopTest, ASecondPreparationReplacesTheFirstWithoutLeaking) {
  QVPushDesktop feature;
  EXPECT_FALSE(InitOnOwner(feature, true));
  PostCommand(QVObj(int32_t(101)));
  PostCommand(QVObj(int32_t(101)));
  Flush();
  EXPECT_TRUE(feature.IsConsumerReady());
  // One of each after two preparations: the second built its own pair and the first pair was
  // released.
  EXPECT_EQ(Log().liveSources, 1);
  EXPECT_EQ(Log().liveStreamers, 1);
}

TEST_F(QVPushDesktopTest, EachHostFeatureStartsWithItsOwnSourcesRender) {
  QVPushDesktop first, second;
  EXPECT_FALSE(InitOnOwner(first, true));
  EXPECT_FALSE(InitOnOwner(second, true));
  // Each prepares on its own, the second last; the first then starts.
  auto command = [&](QVPushDesktop& feature, int code) {
    QVObjMap data{{"CMD", QVObj(int32_t(code))}};
    // Calls the feature directly, since a posted command would reach both features. Send has run
    // the task on the owner by the time it returns, so no Flush is needed.
    Task run([&] { feature.OnNotification("Notification_Command", data); });
    owner_.Send(&run);
  };
  command(first, 101);
  command(second, 101);
  ASSERT_EQ(Log().renders.size(), 2u);
  command(first, 102);
  // The first feature must start with the render made for it, renders[0], although the second
  // prepared later and made renders[1].
  EXPECT_EQ(Log().consumerVideo, Log().renders[0]);
  EXPECT_EQ(first.GetState(), 1002);
  EXPECT_EQ(second.GetState(), 1001);
}

}  // namespace
}  // namespace pushtest
