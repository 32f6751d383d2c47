// The desktop feature against stand-in sources and streamers: its factory,
// the producer build and its failures, the consumer build, play and stop,
// and the one end report.
#include "QVDesktop/QVDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "QVDesktop/QVDesktopConfiguration.h"
#include "QVDesktop/QVPushDesktop.h"
#include "base/MessageHandler.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "tests/QVDesktop/PushFakes.h"
#include "tests/support/ThreadTasks.h"

namespace pushtest {
namespace {

// Global, so the fakes are registered before main runs the first case and stay so for the whole
// binary.
FakeFactories g_fakes;

using Task = qvtest::PostedTask;

// The end is reported from a message handled on the owner thread while the test thread reads the
// results, hence the atomics.
class EndRecorder : public sigslot::has_slots<> {
 public:
  void OnEnd(void*, int state) {
    ++ends;
    last_state = state;
  }
  std::atomic<int> ends{0};
  std::atomic<int> last_state{0};
};

// Each case starts with a clean log and a running owner thread. A desktop held as a local in the
// test body is destroyed before the fixture stops that thread.
class QVDesktopFeatureTest : public ::testing::Test {
 protected:
  QVDesktopFeatureTest() {
    ResetLog();
    owner_.Start();
  }
  ~QVDesktopFeatureTest() override { owner_.Stop(); }

  std::unique_ptr<QVDesktop> MakeDesktop() {
    auto* made = static_cast<QVPlayerFeature*>(FacilityRegistry::Instance()->Create(FacilityType_DesktopFeature));
    // The registry returns void*, which must first be cast to QVPlayerFeature. The dynamic_cast
    // then gives null if the feature is of another kind, so callers can check for that.
    return std::unique_ptr<QVDesktop>(dynamic_cast<QVDesktop*>(made));
  }
  // Everything posted to the owner thread before now has been handled:
  // posts run in order, so this one comes last. (Send would jump the queue.)
  void Drain() { ASSERT_TRUE(qvtest::DrainThread(&owner_)); }

  talk_base::Thread owner_;
};

// The requirement word reads the bits of whatever integer a setting stored.
TEST_F(QVDesktopFeatureTest, RequirementWordIsReadFromAnyIntegerSetting) {
  struct Case {
    const char* what;
    QVObj stored;
    unsigned expected;
  };
  // Only the low 32 bits count: 0x100002000 loses its top bit and reads as 0x2000. Text is not
  // parsed, so "2" gives 0.
  const Case cases[] = {{"signed", QVObj(int32_t{2}), 2u},
                        {"unsigned", QVObj(uint32_t{0x2002}), 0x2002u},
                        {"64-bit", QVObj(int64_t{0x100002000}), 0x2000u},
                        {"text", QVObj("2"), 0u}};
  std::unique_ptr<QVDesktop> desktop = MakeDesktop();
  ASSERT_NE(nullptr, desktop);
  for (const Case& c : cases) {
    QVObjMap data;
    data["VALUE"] = c.stored;
    // Posted while the desktop already exists, so GetRequirement has to give the present setting
    // and not one remembered from construction.
    NotificationManager::Instance()->PostNotification(QVDesktopConfiguration::kRequirement, data);
    EXPECT_EQ(desktop->GetRequirement(), c.expected) << c.what;
  }
  // The setting outlives the desktop, so it is put back to 0 for the cases that follow.
  QVObjMap reset;
  reset["VALUE"] = QVObj(uint32_t{0});
  NotificationManager::Instance()->PostNotification(QVDesktopConfiguration::kRequirement, reset);
}

TEST_F(QVDesktopFeatureTest, FactoryMakesBothDesktopKindsWithTypeZero) {
  std::unique_ptr<QVDesktop> desktop = MakeDesktop();
  ASSERT_NE(nullptr, desktop);
  EXPECT_EQ("QV_Feature_Desktop", desktop->GetFacilityName());
  EXPECT_EQ(0, desktop->GetFacilityType());
  // 311 is 256 + 32 + 16 + 4 + 2 + 1, so the default option, 2, is one of the supported bits.
  EXPECT_EQ(311u, desktop->GetSupportedOptions());
  EXPECT_EQ(2u, desktop->GetDefaultOptions());

  std::unique_ptr<QVPlayerFeature> push(
      static_cast<QVPlayerFeature*>(FacilityRegistry::Instance()->Create("QV_Feature_PushDesktop")));
  ASSERT_NE(nullptr, dynamic_cast<QVPushDesktop*>(push.get()));
  EXPECT_EQ("QV_Feature_PushDesktop", push->GetFacilityName());
  EXPECT_EQ(0, push->GetFacilityType());
}

TEST_F(QVDesktopFeatureTest, ConstructionReadsTheAdjustedScreenSize) {
  // Set before the desktop is made, because its constructor is what reads the size.
  Log().width = 1920.6f;
  Log().height = 1080.2f;
  std::unique_ptr<QVDesktop> desktop = MakeDesktop();
  int width = 0;
  unsigned height = 0;
  desktop->GetVideoSize(&width, &height);
  // The fraction is cut off, not rounded: 1920.6 gives 1920, where rounding would give 1921.
  EXPECT_EQ(1920, width);
  EXPECT_EQ(1080u, height);
  // Exactly one query, and with the adjust flag set.
  EXPECT_EQ(std::vector<bool>{true}, Log().resolutionAdjusts);
  EXPECT_EQ(0, Log().liveSources.load());  // the temporary source is gone
}

TEST_F(QVDesktopFeatureTest, HostBuildFeedsTheScreenAndSoundToAProducer) {
  std::unique_ptr<QVDesktop> desktop = MakeDesktop();
  // The second argument picks the build: true feeds a producer from the source's readers, false
  // plays into a consumer through its renders.
  ASSERT_TRUE(desktop->Init(&owner_, true, nullptr));
  EXPECT_EQ(QVPlayerFeature::kStateReady, desktop->GetState());
  EXPECT_NE(nullptr, Log().streamerVideo);
  EXPECT_NE(nullptr, Log().streamerAudio);
  // The hub reaches the producer once the host streams are open.
  EXPECT_EQ(nullptr, Log().streamerHub);
  // Not a real hub: FakeStreamer just stores the pointer, so any distinct non-null address will do
  // for the comparison.
  auto* hub = reinterpret_cast<QVStreamHub*>(&owner_);
  desktop->SetStreamHub(hub);
  EXPECT_EQ(static_cast<void*>(hub), Log().streamerHub);
}

TEST_F(QVDesktopFeatureTest, FailedHostBuildsHoldNothing) {
  struct Case {
    const char* what;
    // A pointer to the PushLog flag to switch off, so one loop can break each step of the build in
    // turn.
    bool PushLog::*broken;
  };
  const Case cases[] = {
      {"no source", &PushLog::sourceMade},       {"source init fails", &PushLog::sourceInits},
      {"no screen reader", &PushLog::hasVideoReader}, {"no sound reader", &PushLog::hasAudioReader},
      {"no producer", &PushLog::streamerMade},   {"producer init fails", &PushLog::streamerInits},
  };
  for (const Case& c : cases) {
    // Turns the flag broken in the previous round on again. The live counters carry over, so
    // something leaked in one round shows in the later ones as well.
    ResetLog();
    std::unique_ptr<QVDesktop> desktop = MakeDesktop();
    // Broken only after construction, since the constructor makes a temporary source of its own to
    // read the screen size.
    Log().*c.broken = false;
    EXPECT_FALSE(desktop->Init(&owner_, true, nullptr)) << c.what;
    EXPECT_FALSE(desktop->HoldsPipeline()) << c.what;
    EXPECT_EQ(0, Log().liveSources.load()) << c.what;
    EXPECT_EQ(0, Log().liveStreamers.load()) << c.what;
  }
}

TEST_F(QVDesktopFeatureTest, ConsumerBuildFailsWithoutASoundRender) {
  // The desktop source offers a picture render but no sound render.
  std::unique_ptr<QVDesktop> desktop = MakeDesktop();
  // hasRender and streamerMade are still true, so the missing sound render is what fails the
  // build.
  EXPECT_FALSE(desktop->Init(&owner_, false, nullptr));
  EXPECT_FALSE(desktop->HoldsPipeline());
  EXPECT_EQ(0, Log().liveStreamers.load());
}

TEST_F(QVDesktopFeatureTest, PlayStartsSourceThenStreamerAndStopEndsStreamerFirst) {
  std::unique_ptr<QVDesktop> desktop = MakeDesktop();
  ASSERT_TRUE(desktop->Init(&owner_, true, nullptr));
  ASSERT_TRUE(desktop->Play());
  EXPECT_TRUE(desktop->IsPlaying());
  EXPECT_FALSE(desktop->HasExited());
  desktop->Stop();
  EXPECT_EQ(QVPlayerFeature::kStateStopped, desktop->GetState());
  EXPECT_TRUE(desktop->HasExited());
  // The streamer holds the source's readers, so the source starts before it and stops after it.
  // The list is compared whole: its single "source init" also shows that the temporary source of
  // the constructor is never initialised.
  const std::vector<std::string> expected = {"source init", "source start", "streamer start",
                                             "streamer stop", "source stop"};
  EXPECT_EQ(expected, Log().events);
  EXPECT_EQ(0, Log().liveStreamers.load());
}

TEST_F(QVDesktopFeatureTest, PipelineEndIsReportedOnceAndNotAfterAStop) {
  std::unique_ptr<QVDesktop> desktop = MakeDesktop();
  EndRecorder recorder;
  desktop->SignalStateChanged.connect(&recorder, &EndRecorder::OnEnd);
  ASSERT_TRUE(desktop->Init(&owner_, true, nullptr));
  desktop->Play();
  // Used only before desktop->Stop() below, as a streamer deletes itself when stopped.
  FakeStreamer* streamer = g_fakes.LastStreamer();
  streamer->End();
  streamer->End();
  // The report comes through the owner thread's queue; without waiting here the count could still
  // be 0. Two ends have been raised by now, and one report is expected.
  Drain();
  EXPECT_EQ(1, recorder.ends.load());
  EXPECT_EQ(QVPlayerFeature::kEventEnded, recorder.last_state.load());

  // Played again, then stopped: a late end is not told. The owner thread is
  // held until the stop is done, so the end's message is handled after it.
  desktop->Play();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The time limit lets the owner thread go on even if the release never comes.
  Task hold([released] { released.wait_for(std::chrono::seconds(10)); });
  owner_.Post(&hold);
  // Calls the handler directly, with no streamer needed. The message it leads to waits behind the
  // hold, Stop runs next, and only then is the thread released. Without the hold the owner thread
  // could handle the end before the Stop and rightly report it, making the count 2.
  desktop->OnStreamerStateChanged(nullptr, QVPlayerFeature::kStateEnded);
  desktop->Stop();
  release.set_value();
  // Also needed because the hold task is a local: it must have been run before it goes out of
  // scope.
  Drain();
  // The 1 is the report from the first half; the late end has added nothing.
  EXPECT_EQ(1, recorder.ends.load());
}

TEST_F(QVDesktopFeatureTest, StreamFlagsFollowTheOptions) {
  std::unique_ptr<QVDesktop> desktop = MakeDesktop();
  // Both words start at 0, so a query that left its output untouched would make them equal and
  // fail the comparison.
  unsigned plain = 0;
  desktop->QueryStreamFlags(&plain);
  desktop->SetOptions(QVPlayerFeature::kOptionPeerHIDControl);
  unsigned with_control = 0;
  desktop->QueryStreamFlags(&with_control);
  EXPECT_NE(plain, with_control);
  // The desktop has no audio option: sound stays whatever the options say.
  desktop->SetOptions(QVPlayerFeature::kOptionNoAudio);
  EXPECT_TRUE(desktop->GetBoard().m_bAudio);
}

}  // namespace
}  // namespace pushtest
