// The camera source: its picture size, and readers made once through the
// facility registry and destroyed with the source.
#include "QVCam/CamMac.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "common/FacilityRegistry.h"

namespace {

// Global because the readers are made and destroyed inside CamMac, out of a test's reach. The
// fixture clears it before each test.
std::vector<std::string> g_events;  // creations, initialisations and destructions, in order

class RecordingVideoReader : public VideoFrameReader {
 public:
  // The flag settles Init's answer in advance, so a test can have a reader that is made properly
  // and then fails to initialise.
  explicit RecordingVideoReader(bool initSucceeds) : initSucceeds_(initSucceeds) { g_events.push_back("video made"); }
  ~RecordingVideoReader() override { g_events.push_back("video gone"); }
  bool Init() override {
    g_events.push_back("video init");
    return initSucceeds_;
  }

 private:
  bool initSucceeds_;
};

class RecordingAudioReader : public AudioReader {
 public:
  RecordingAudioReader() { g_events.push_back("audio made"); }
  ~RecordingAudioReader() override { g_events.push_back("audio gone"); }
  bool Init() override {
    // This entry is missing from the expected list below, which shows that the camera hands out
    // the sound reader without initialising it.
    g_events.push_back("audio init");
    return true;
  }
};

// Takes the camera readers' names away from the real camera capture.
void UnregisterCameraReaders() {
  // The registry is shared by the whole process and the removal lasts beyond the test, so a test
  // that needs readers registers its own factory.
  FacilityRegistry::Instance()->UnregisterFactory(CamMac::kVideoReaderName);
  FacilityRegistry::Instance()->UnregisterFactory(CamMac::kAudioReaderName);
}

// Registers the camera readers for one case.
class ReaderFactory : public FacilityFactory {
 public:
  explicit ReaderFactory(bool initSucceeds = true) : initSucceeds_(initSucceeds) {
    // The names are freed first so that the registrations below take the place of the real ones.
    UnregisterCameraReaders();
    FacilityRegistry::Instance()->RegisterFactory(CamMac::kVideoReaderName, this);
    FacilityRegistry::Instance()->RegisterFactory(CamMac::kAudioReaderName, this);
  }
  ~ReaderFactory() override {
    // The registry was given a plain pointer to this object, so the names must be given up before
    // it is destroyed.
    FacilityRegistry::Instance()->UnregisterFactory(CamMac::kVideoReaderName);
    FacilityRegistry::Instance()->UnregisterFactory(CamMac::kAudioReaderName);
  }
  void* Create(const std::string& name) override {
    // The object travels as void*, which forgets its type. It is converted to the base class first
    // because that is the type a caller casts back to; a pointer to another type could hold a
    // different address.
    if (name == CamMac::kVideoReaderName) return static_cast<VideoFrameReader*>(new RecordingVideoReader(initSucceeds_));
    // The factory is registered under two names, so a name other than the picture reader's means
    // the sound reader.
    return static_cast<AudioReader*>(new RecordingAudioReader);
  }

 private:
  bool initSucceeds_;
};

class CamMacTest : public ::testing::Test {
 protected:
  void SetUp() override { g_events.clear(); }
};

TEST_F(CamMacTest, ResolutionIsTheCameraPictureAndOtherNamesLeaveTheRectangle) {
  CamMac camera;
  // The four values differ from one another and from the expected picture, so a field left alone
  // can be told from one that was written.
  QVSRect rect{1, 2, 3, 4};
  // Names are compared with regard to case: the lower-case one is unknown and the rectangle keeps
  // its 3 and 1.
  camera.GetResolution("resolution", &rect);
  EXPECT_EQ(rect.width, 3);
  EXPECT_EQ(rect.x, 1);
  camera.GetResolution("Resolution", &rect);
  EXPECT_EQ(rect.x, 0);
  EXPECT_EQ(rect.y, 0);
  EXPECT_EQ(rect.width, 640);
  EXPECT_EQ(rect.height, 480);
}

TEST_F(CamMacTest, WithoutTheReaderFacilitiesNoReaderIsHandedOut) {
  UnregisterCameraReaders();
  CamMac camera;
  EXPECT_EQ(camera.GetVideoFrameReader(), nullptr);
  // Asked a second time because a failed attempt must not leave behind something that a later call
  // would hand out.
  EXPECT_EQ(camera.GetVideoFrameReader(), nullptr);
  EXPECT_EQ(camera.GetAudioReader(), nullptr);
}

TEST_F(CamMacTest, ReadersAreMadeOnceThePictureOneInitialisedAndBothGoWithTheSourceSoundFirst) {
  ReaderFactory factory;
  {
    // The inner block ends the camera's life before the events are compared, so the destructions
    // are in the list by then. The factory stands outside it and outlives the camera.
    CamMac camera;
    VideoFrameReader* video = camera.GetVideoFrameReader();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(camera.GetVideoFrameReader(), video);
    AudioReader* audio = camera.GetAudioReader();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(camera.GetAudioReader(), audio);
  }
  // One creation for two calls of each getter, and destruction in the reverse order of creation.
  EXPECT_EQ(g_events, (std::vector<std::string>{"video made", "video init", "audio made", "audio gone",
                                                "video gone"}));
}

TEST_F(CamMacTest, APictureReaderThatFailsToInitialiseIsDroppedAndTriedAgain) {
  ReaderFactory factory(/*initSucceeds=*/false);
  CamMac camera;
  EXPECT_EQ(camera.GetVideoFrameReader(), nullptr);
  EXPECT_EQ(camera.GetVideoFrameReader(), nullptr);
  // Each call runs the whole cycle of making, a refused Init and destruction, and keeps nothing.
  // Two calls of three events give these six.
  EXPECT_EQ(g_events, (std::vector<std::string>{"video made", "video init", "video gone", "video made",
                                                "video init", "video gone"}));
}

TEST_F(CamMacTest, TheFactoryMakesTheCameraSourceOfItsTypeAndNothingElse) {
  Cam* camera = static_cast<Cam*>(FacilityRegistry::Instance()->Create(FacilityType_PlatformCamera));
  ASSERT_NE(camera, nullptr);
  EXPECT_NE(dynamic_cast<CamMac*>(camera), nullptr);
  EXPECT_TRUE(camera->Init());
  EXPECT_TRUE(camera->Start());
  EXPECT_TRUE(camera->Stop());
  // The caller owns the object that the registry's Create returned.
  delete camera;
}

// A camera source that supplies nothing cannot pass for a working one.
TEST_F(CamMacTest, TheBaseFailsToInitStartAndStop) {
  // Overriding GetResolution is enough to make the class concrete, so the calls below all reach
  // the base's own versions.
  struct BareCam : Cam {
    void GetResolution(const std::string&, QVSRect*) override {}
  } camera;
  EXPECT_FALSE(camera.Init());
  EXPECT_FALSE(camera.Start());
  EXPECT_FALSE(camera.Stop());
  EXPECT_EQ(camera.GetVideoFrameReader(), nullptr);
  EXPECT_EQ(camera.GetVideoFrameRender(), nullptr);
}

}  // namespace
