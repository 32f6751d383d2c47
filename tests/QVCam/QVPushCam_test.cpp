// The pushed camera against a stand-in camera source and producer: where
// it differs from the pushed desktop (picture size and rate, sound always
// asked for, the stop order, and the end that leaves it in state 1007).
#include "QVCam/QVPushCam.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "QVCam/Cam.h"
#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "QVVideoStream/VideoStreamProducer/QVVideoStreamer.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "base/MessageHandler.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

// The registry makes the fakes inside the feature, out of the cases' reach, so what they saw and
// how they behave passes through these globals. SetUp resets all three.
std::vector<std::string> g_events;
bool g_hasAudio = true;
// Set by the streamer's Init, to null when there is no sound. It points into the FakeCam, so the
// cases only compare it with null and never follow it.
AudioReader* g_streamerAudio = nullptr;

class FakeVideoReader : public VideoFrameReader {};
class FakeAudioReader : public AudioReader {};

class FakeCam : public Cam {
 public:
  bool Init() override { return true; }
  bool Start() override {
    g_events.push_back("source start");
    return true;
  }
  bool Stop() override {
    g_events.push_back("source stop");
    return true;
  }
  VideoFrameReader* GetVideoFrameReader() override { return &video_; }
  AudioReader* GetAudioReader() override {
    // Noted before the answer is chosen, so the list shows the question even when the answer is
    // null.
    g_events.push_back("audio asked");
    return g_hasAudio ? &audio_ : nullptr;
  }
  void GetResolution(const std::string& name, QVSRect* out) override {
    if (name == "Resolution") *out = QVSRect{0, 0, 640, 480};
  }

 private:
  FakeVideoReader video_;
  FakeAudioReader audio_;
};

class FakeStreamer : public QVVideoStreamer {
 public:
  bool Init(VideoFrameReader*, AudioReader* audio) override {
    g_streamerAudio = audio;
    return true;
  }
  void SetStreamHub(QVStreamHub*) override {}
  void Start() override { g_events.push_back("streamer start"); }
  // Deletes the object, so a pointer kept in g_fakes.last must not be used after the feature has
  // stopped its streamer.
  void Stop() override {
    g_events.push_back("streamer stop");
    delete this;
  }
  // Raises the streamer's own signal, so this way the feature's connection to it is tested as
  // well, which a direct call of OnStreamerStateChanged would pass by.
  void End() { SignalStateChanged(this, 1007); }

 private:
  ~FakeStreamer() override = default;
};

// Takes the camera source's and the producer's names for the binary.
class FakeFactories : public FacilityFactory {
 public:
  FakeFactories() {
    FacilityRegistry* registry = FacilityRegistry::Instance();
    registry->UnregisterFactory(FacilityType_PlatformCamera, "Cam_Mac");
    registry->UnregisterFactory("VideoStreamer_Producer");
    registry->RegisterFactory(FacilityType_PlatformCamera, "Cam_Fake", this);
    registry->RegisterFactory("VideoStreamer_Producer", this);
  }
  // Casts to the base before the pointer becomes void*, as the receiver casts back to that base.
  // Any name but "Cam_Fake" makes a streamer.
  void* Create(const std::string& name) override {
    if (name == "Cam_Fake") return static_cast<Cam*>(new FakeCam);
    last = new FakeStreamer;
    return static_cast<QVVideoStreamer*>(last);
  }
  FakeStreamer* last = nullptr;
};

FakeFactories g_fakes;

// Good for one post only: a promise can be fulfilled once, and a second set_value would throw.
// Flush therefore makes a new one each time.
class Marker : public talk_base::MessageHandler {
 public:
  void OnMessage(talk_base::Message*) override { reached.set_value(); }
  std::promise<void> reached;
};

class EndRecorder : public sigslot::has_slots<> {
 public:
  void OnEnd(void*, int state) { states.push_back(state); }
  std::vector<int> states;
};

class QVPushCamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    g_hasAudio = true;
    g_streamerAudio = nullptr;
    owner_.Start();
  }
  void TearDown() override { owner_.Stop(); }
  // The marker queues behind what was posted earlier, so its arrival means those messages were
  // handled. A failed ASSERT leaves only this function; the calling case goes on.
  void Flush() {
    Marker marker;
    owner_.Post(&marker);
    ASSERT_EQ(marker.reached.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  talk_base::Thread owner_;
};

TEST_F(QVPushCamTest, BuildsAtTheCamerasSizeAndTenPicturesASecondWithSound) {
  QVPushCam feature;
  int width = 0;
  unsigned height = 0;
  feature.GetVideoSize(&width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480u);
  // The supported options, 310 or 0x136, do not contain 0x200. The streamer must still be given an
  // audio reader, and the bit 2 of the stream flags must stay set.
  feature.SetOptions(0x200);  // not an option of the camera: sound stays
  ASSERT_TRUE(feature.Init(&owner_, false, nullptr));
  EXPECT_EQ(feature.GetBoard().m_FPS, 10);
  EXPECT_NE(g_streamerAudio, nullptr);
  unsigned mask = 0;
  feature.QueryStreamFlags(&mask);
  EXPECT_EQ(mask & 2u, 2u);
  EXPECT_EQ(feature.GetSupportedOptions(), 310u);
}

// Differs from QVCam, whose Init fails without an audio reader: here Init succeeds, logs the lack
// and hands the streamer null. The capture has to exist before Init to catch that line.
TEST_F(QVPushCamTest, WithoutAMicrophoneItGoesOnWithoutSound) {
  g_hasAudio = false;
  QVPushCam feature;
  LogCapture log;
  ASSERT_TRUE(feature.Init(&owner_, false, nullptr));
  EXPECT_TRUE(log.Contains("No audio device existing"));
  EXPECT_EQ(g_streamerAudio, nullptr);
}

TEST_F(QVPushCamTest, StopStopsTheSourceBeforeTheStreamer) {
  QVPushCam feature;
  ASSERT_TRUE(feature.Init(&owner_, false, nullptr));
  feature.Play();
  feature.Stop();
  // The sound is asked for once, during Init and before anything starts. The exact comparison also
  // rules out a repeated stop.
  EXPECT_EQ(g_events, (std::vector<std::string>{"audio asked", "source start", "streamer start", "source stop",
                                                "streamer stop"}));
  EXPECT_EQ(feature.GetState(), 1004);
}

TEST_F(QVPushCamTest, ThePipelinesEndStopsEverythingOnceAndLeavesState1007) {
  QVPushCam feature;
  EndRecorder recorder;
  feature.SignalStateChanged.connect(&recorder, &EndRecorder::OnEnd);
  ASSERT_TRUE(feature.Init(&owner_, false, nullptr));
  feature.Play();
  LogCapture log;
  // Fetched after Init, which had the factory make the streamer, and not touched after End, since
  // the feature's handling deletes it.
  FakeStreamer* streamer = g_fakes.last;
  streamer->End();
  Flush();
  EXPECT_EQ(feature.GetState(), 1007);
  EXPECT_EQ(recorder.states, std::vector<int>{1007});
  EXPECT_TRUE(log.Contains("Feature PDT exiting"));
  // A second end has to come by direct call, the streamer being gone. It may add neither a stop
  // nor a recorded state.
  feature.OnStreamerStateChanged(nullptr, 1007);
  Flush();
  feature.Stop();  // the streamer is gone already: stopped once
  int streamerStops = 0;
  for (const std::string& event : g_events) streamerStops += event == "streamer stop";
  EXPECT_EQ(streamerStops, 1);
  EXPECT_EQ(recorder.states.size(), 1u);
}

}  // namespace
