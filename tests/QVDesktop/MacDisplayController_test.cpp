// The display controller on the display model: the reader it makes, the
// filter it asks for, and the notices it passes on.
#include "QVDesktop/MacDisplayController.h"

#include <gtest/gtest.h>

#include <vector>

#include "QVDesktop/Desktop.h"
#include "QVDesktop/DesktopMac.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "tests/QVDesktop/DesktopModelFixture.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace qvdesktoptest {
namespace {

namespace N = qvplatform::DisplayNotice;

// Keeps the codes in the order they arrive, so a test can compare the whole sequence. The
// has_slots base disconnects the slot on destruction, which lets a recorder declared after its
// controller go away first.
class ReconfigRecorder : public sigslot::has_slots<> {
 public:
  void Attach(VideoFrameReader* reader) { reader->SignalReconfig.connect(this, &ReconfigRecorder::OnReconfig); }
  void OnReconfig(int code, void*) { codes.push_back(code); }
  std::vector<int> codes;
};

// Hears the filter name only while it exists: it must be built before the controller's Init, which
// posts the name. The destructor takes the raw pointer back out of the notification manager, which
// would otherwise keep a pointer to a dead object.
class FilterListener : public QVNotification {
 public:
  FilterListener() { NotificationManager::Instance()->AddNotification("QV_VSP_VSPFilter_Name", this); }
  ~FilterListener() override { NotificationManager::Instance()->RemoveNotification("QV_VSP_VSPFilter_Name", this); }
  void OnNotification(const std::string&, QVObjMap& data) override { values.push_back(data["VALUE"].GetString()); }
  std::vector<std::string> values;
};

class MacDisplayControllerTest : public DesktopModelTest {
 protected:
  void SetUp() override {
    // The base SetUp comes first because it creates the model that both Add calls write to.
    DesktopModelTest::SetUp();
    AddMainDisplay(1);
    AddSecondDisplay();
  }
};

TEST_F(MacDisplayControllerTest, InitAsksForThePitchFilterAndGivesTheReaderItsDisplay) {
  FilterListener filter;
  MacDisplayController controller(model_);
  ASSERT_TRUE(controller.Init());
  // Comparing the whole list also fails if Init asks twice or for a further filter.
  EXPECT_EQ(filter.values, std::vector<std::string>{"VSP_Filter_IPPPitch"});
  VideoFrameReader* reader = controller.GetVideoFrameReader();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->GetFrameSize().width, 1920);
  EXPECT_EQ(controller.GetVideoFrameRender(), nullptr);
  // Id 0 stands for the main display here: its mode is 1080 high, while the second display's is
  // 720.
  EXPECT_EQ(controller.GetDisplayBounds(0).height, 1080);
  EXPECT_EQ(controller.GetDisplayBounds(kSecond).width, 1280);
  // The second display sits at x = 1920 on the desktop, yet 0 is expected: the bounds are relative
  // to the display itself, not to the desktop.
  EXPECT_EQ(controller.GetDisplayBounds(kSecond).x, 0);
}

TEST_F(MacDisplayControllerTest, OnlyTheCapturedDisplaysNoticesReachTheReader) {
  MacDisplayController controller(model_);
  ASSERT_TRUE(controller.Init());
  ReconfigRecorder recorder;
  recorder.Attach(controller.GetVideoFrameReader());
  // The second display's notices go in first, so a controller that passed on everything would give
  // four codes instead of two.
  model_->InjectNotice(kSecond, N::kBeginConfiguration);
  model_->InjectNotice(kSecond, N::kSetMode);
  model_->InjectNotice(kMain, N::kBeginConfiguration);
  model_->InjectNotice(kMain, N::kSetMode);
  // The recorder is checked only after this call has delivered the injected notices.
  model_->DispatchNotices(std::chrono::milliseconds(0));
  EXPECT_EQ(recorder.codes, (std::vector<int>{kVFR_DisplayWillChange, kVFR_DisplayChanged}));
}

TEST_F(MacDisplayControllerTest, AFailedRegistrationFailsInitAndDropsTheReader) {
  // Armed before Init, since that is where the controller registers its callback.
  model_->FailNextCallbackRegistration();
  LogCapture log;
  MacDisplayController controller(model_);
  EXPECT_FALSE(controller.Init());
  EXPECT_EQ(controller.GetVideoFrameReader(), nullptr);
  EXPECT_TRUE(log.Contains("Init: Register DisplayReconfigured Error"));
}

TEST_F(MacDisplayControllerTest, AFailedRemovalIsLogged) {
  // Declared outside the block so that it is still capturing when the controller's destructor
  // writes its line.
  LogCapture log;
  {
    MacDisplayController controller(model_);
    ASSERT_TRUE(controller.Init());
    // Armed after a successful Init, so the failure meets the removal in the destructor and not
    // the registration.
    model_->FailNextCallbackRemoval();
  }
  EXPECT_TRUE(log.Contains("~MacDisplayController: UnRegister DisplayReconfigured Error"));
  // The 2 counts the displays added in SetUp; the flags are the option values that the fixture's
  // TearDown puts back after each case.
  EXPECT_TRUE(log.Contains("numDisplays = 2 bExtended = 0 bMirrorMain = 1"));
  EXPECT_TRUE(log.Contains("Mirror Main Display"));
}

TEST_F(MacDisplayControllerTest, ExtendedWithoutTheVirtualMonitorSaysSoAndMakesNoReader) {
  // The model holds a main and a second display but no virtual monitor. The second one must not be
  // taken in its place, so Init fails and no reader exists.
  PostOption(MacDesktopConfiguration::kExtended, QVObj(true));
  LogCapture log;
  DesktopMac desktop(model_);
  EXPECT_FALSE(desktop.Init());
  EXPECT_EQ(desktop.GetVideoFrameReader(), nullptr);
  EXPECT_TRUE(log.Contains("Extend Mode Enabled"));
  EXPECT_TRUE(log.Contains("Extend Mode: the virtual monitor is not on, so nothing is captured"));
  EXPECT_TRUE(log.Contains("Init: no display to capture"));
}

TEST_F(MacDisplayControllerTest, ADesktopWithoutControllerHasNoReader) {
  // Overriding GetResolution alone is enough to make a Desktop. Init still succeeds without a
  // controller, and the getters answer null.
  struct BareDesktop : Desktop {
    void GetResolution(const std::string&, QVSRect*, bool) override {}
  } desktop;
  EXPECT_TRUE(desktop.Init());
  EXPECT_EQ(desktop.GetVideoFrameReader(), nullptr);
  EXPECT_EQ(desktop.GetVideoFrameRender(), nullptr);
  EXPECT_EQ(desktop.GetDisplayController(), nullptr);
}

}  // namespace
}  // namespace qvdesktoptest
