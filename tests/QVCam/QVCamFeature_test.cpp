// The camera feature against a stand-in camera and producer: its factory,
// what differs from the desktop twin (frame rate, stream flags, stop order,
// the exit) and the build failures.
#include "QVCam/QVCam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "QVCam/MacCamFactory.h"
#include "QVCam/QVPushCam.h"
#include "QVPlayer/QVFeatureBulletinBoardConfiguration.h"
#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "QVVideoStream/VideoStreamProducer/QVVideoStreamer.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "base/MessageHandler.h"
#include "base/Thread.h"
#include "common/FacilityFactory.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "tests/support/ThreadTasks.h"

namespace {

// What the stand-ins do and what was done to them; reset per case.
struct CamLog {
  // The three switches each break one step of the build, and all start true, so a fresh CamLog
  // lets Init succeed. They stay plain bool members because FailedBuildsHoldNothing picks them
  // through a pointer to member.
  bool camera_inits = true;
  bool has_audio = true;
  bool streamer_inits = true;
  // Starts and stops in the order they were called. Init calls are not noted, so a case that
  // compares the whole list sees only what Play and Stop caused.
  std::vector<std::string> events;
  // Goes up in the streamer's constructor and down in its Stop, not in its destructor, so 0 means
  // that each streamer made was also stopped.
  int live_streamers = 0;
};
CamLog g_log;

class StandInVideo : public VideoFrameReader {};
class StandInAudio : public AudioReader {};

class StandInCam : public Cam {
 public:
  bool Init() override { return g_log.camera_inits; }
  bool Start() override {
    g_log.events.push_back("camera start");
    return true;
  }
  bool Stop() override {
    g_log.events.push_back("camera stop");
    return true;
  }
  VideoFrameReader* GetVideoFrameReader() override { return &video_; }
  // The readers are members of the camera: the pointers hold only as long as it lives, and nobody
  // may delete them. Null plays a machine without a sound device.
  AudioReader* GetAudioReader() override { return g_log.has_audio ? &audio_ : nullptr; }
  void GetResolution(const std::string& name, QVSRect* out) override {
    // Any other name leaves *out as the caller had it.
    if (name == "Resolution") *out = QVSRect{0, 0, 640, 480};
  }

 private:
  StandInVideo video_;
  StandInAudio audio_;
};

class StandInStreamer : public QVVideoStreamer {
 public:
  StandInStreamer() { ++g_log.live_streamers; }
  bool Init(VideoFrameReader*, AudioReader*) override { return g_log.streamer_inits; }
  void SetStreamHub(QVStreamHub*) override {}
  void Start() override { g_log.events.push_back("streamer start"); }
  // The streamer owns itself: Stop is its release, and the pointer is dead once it returns. The
  // private destructor keeps others from deleting it or putting one on the stack.
  void Stop() override {
    g_log.events.push_back("streamer stop");
    --g_log.live_streamers;
    delete this;
  }
  void End() { SignalStateChanged(this, 1007); }

 private:
  ~StandInStreamer() override = default;
};

// Takes the camera source's and the producer's names for the test binary.
class StandInFactories : public FacilityFactory {
 public:
  static constexpr const char* kCamName = "Cam_StandIn";
  StandInFactories() {
    FacilityRegistry* registry = FacilityRegistry::Instance();
    registry->UnregisterFactory(FacilityType_PlatformCamera, MacCamFactory::kName);
    registry->UnregisterFactory("VideoStreamer_Producer");
    registry->RegisterFactory(FacilityType_PlatformCamera, kCamName, this);
    registry->RegisterFactory("VideoStreamer_Producer", this);
  }
  ~StandInFactories() override {
    FacilityRegistry* registry = FacilityRegistry::Instance();
    registry->UnregisterFactory(FacilityType_PlatformCamera, kCamName);
    registry->UnregisterFactory("VideoStreamer_Producer");
  }
  // The cast to the base class has to come before the pointer turns into void*, because the
  // receiver can only cast back to that base. Every name but kCamName yields a streamer, so a
  // third registered name would need its own branch.
  void* Create(const std::string& name) override {
    if (name == kCamName) return static_cast<Cam*>(new StandInCam);
    last_streamer = new StandInStreamer;
    return static_cast<QVVideoStreamer*>(last_streamer);
  }
  StandInStreamer* last_streamer = nullptr;
};

StandInFactories g_factories;

using Task = qvtest::PostedTask;

// Counts every state change, whatever the state. As has_slots it disconnects itself when
// destroyed, so it may go before the camera it listens to.
class EndCounter : public sigslot::has_slots<> {
 public:
  void OnEnd(void*, int) { ++ends; }
  int ends = 0;
};

class QVCamFeatureTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each case, so the log starts afresh here. The owner thread has
  // to run before a case can wait in Drain.
  QVCamFeatureTest() {
    g_log = CamLog();
    owner_.Start();
  }
  // A case's camera is a local of the test body and is gone by now, so the owner thread outlives
  // it.
  ~QVCamFeatureTest() override { owner_.Stop(); }

  // The void* is first taken back to QVPlayerFeature and only then checked: dynamic_cast gives
  // null for a feature of another class, which the factory case tests for.
  static std::unique_ptr<QVCam> MakeCam() {
    auto* made = static_cast<QVPlayerFeature*>(FacilityRegistry::Instance()->Create(FacilityType_CameraFeature));
    return std::unique_ptr<QVCam>(dynamic_cast<QVCam*>(made));
  }
  // Everything posted to the owner thread before now has been handled:
  // posts run in order, so this one comes last. (Send would jump the queue.)
  void Drain() { ASSERT_TRUE(qvtest::DrainThread(&owner_)); }

  talk_base::Thread owner_;
};

TEST_F(QVCamFeatureTest, FactoryMakesBothCameraKindsWithTypeOne) {
  std::unique_ptr<QVCam> cam = MakeCam();
  ASSERT_NE(nullptr, cam);
  EXPECT_EQ("QV_Feature_Cam", cam->GetFacilityName());
  EXPECT_EQ(1, cam->GetFacilityType());
  // 310 is 0x136 and 50 is 0x32, so each default option is also a supported one.
  EXPECT_EQ(310u, cam->GetSupportedOptions());
  EXPECT_EQ(50u, cam->GetDefaultOptions());
  int width = 0;
  unsigned height = 0;
  cam->GetVideoSize(&width, &height);
  EXPECT_EQ(640, width);
  EXPECT_EQ(480u, height);

  std::unique_ptr<QVPlayerFeature> push(
      static_cast<QVPlayerFeature*>(FacilityRegistry::Instance()->Create("QV_Feature_PushCam")));
  ASSERT_NE(nullptr, dynamic_cast<QVPushCam*>(push.get()));
  EXPECT_EQ("QV_Feature_PushCam", push->GetFacilityName());
  EXPECT_EQ(1, push->GetFacilityType());
}

TEST_F(QVCamFeatureTest, StreamFlagsAreFixedButForTheSecondStripesStream) {
  struct Case {
    unsigned options;
    unsigned mask;
  };
  // Only 0x80 changes the result, adding the bit 0x100: 0x8FF becomes 0x9FF. It counts although it
  // is not among the supported options, 0x136. Each row gets a new camera, so no option carries
  // over.
  for (const Case& c : {Case{0u, 0x8FFu}, Case{0x1u, 0x8FFu}, Case{0x30u, 0x8FFu}, Case{0x80u, 0x9FFu}}) {
    std::unique_ptr<QVCam> cam = MakeCam();
    cam->SetOptions(c.options);
    unsigned mask = 0;
    cam->QueryStreamFlags(&mask);
    EXPECT_EQ(c.mask, mask) << "options " << c.options;
  }
}

TEST_F(QVCamFeatureTest, InitSetsTenFramesASecondWhateverTheOption) {
  QVObjMap data;
  data["VALUE"] = QVObj(int32_t(30));
  NotificationManager::Instance()->PostNotification(QVFeatureBulletinBoardConfiguration::kVideoFPS, data);
  std::unique_ptr<QVCam> cam = MakeCam();
  ASSERT_TRUE(cam->Init(&owner_, true, nullptr));
  EXPECT_EQ(10, cam->GetBoard().m_FPS);
}

TEST_F(QVCamFeatureTest, FailedBuildsHoldNothing) {
  // Breaks one step at a time on a fresh log. In the last row a streamer has been made before its
  // Init fails, and the count is back at 0 only if the feature called Stop on it.
  for (bool CamLog::*broken : {&CamLog::camera_inits, &CamLog::has_audio, &CamLog::streamer_inits}) {
    g_log = CamLog();
    g_log.*broken = false;
    std::unique_ptr<QVCam> cam = MakeCam();
    EXPECT_FALSE(cam->Init(&owner_, true, nullptr));
    EXPECT_FALSE(cam->HoldsPipeline());
    EXPECT_EQ(0, g_log.live_streamers);
  }
}

TEST_F(QVCamFeatureTest, StopEndsTheCameraBeforeTheStreamer) {
  std::unique_ptr<QVCam> cam = MakeCam();
  ASSERT_TRUE(cam->Init(&owner_, true, nullptr));
  cam->Play();
  cam->Stop();
  // The whole list is compared, so a second start or stop fails the case as much as a wrong order.
  const std::vector<std::string> expected = {"camera start", "streamer start", "camera stop",
                                             "streamer stop"};
  EXPECT_EQ(expected, g_log.events);
  EXPECT_EQ(QVPlayerFeature::kStateStopped, cam->GetState());
}

TEST_F(QVCamFeatureTest, ExitStopsTheStreamerOnceAndIsReportedOnce) {
  std::unique_ptr<QVCam> cam = MakeCam();
  EndCounter counter;
  cam->SignalStateChanged.connect(&counter, &EndCounter::OnEnd);
  ASSERT_TRUE(cam->Init(&owner_, true, nullptr));
  cam->Play();
  // The end is reported twice by direct call, without a sender. Drain then lets the owner thread
  // handle what was posted before the counter and the state are read.
  cam->OnStreamerStateChanged(nullptr, QVPlayerFeature::kStateEnded);
  cam->OnStreamerStateChanged(nullptr, QVPlayerFeature::kStateEnded);
  Drain();
  EXPECT_EQ(1, counter.ends);
  EXPECT_EQ(QVPlayerFeature::kStateEnded, cam->GetState());
  EXPECT_EQ(0, g_log.live_streamers);
  cam->Stop();  // finds no streamer to stop
  int streamer_stops = 0;
  for (const std::string& event : g_log.events) streamer_stops += event == "streamer stop";
  EXPECT_EQ(1, streamer_stops);
}

}  // namespace
