// The display modes with everything real below them: Qt's X platform tells
// of the screens, the virtual monitor is a spare output of Xorg with the
// dummy driver, and the displays are configured through XRandR.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/bridges/NotificationTranslatorApple.h"
#include "app/core/DisplayModeController.h"
#include "app/views/QtScreenList.h"
#include "common/NotificationManager.h"
#include "platform/display/X11DisplayServices.h"
#include "platform/vdd/XRandRVirtualDisplayDriver.h"
#include "tests/app/core/RecordingViews.h"
#include "tests/platform/display/XrandrReport.h"
#include "tests/support/XServerFixture.h"

namespace {

class DisplayModesOnXorgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = qvtest::XServer::StartXorgDummy();
    ASSERT_NO_FATAL_FAILURE(StartOnServer());
  }

  // Qt, the driver, the display layer and the controller on `server_`.
  void StartOnServer() {
    setenv("DISPLAY", server_->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "app_views_x11_tests";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QGuiApplication>(argc, argv);
    driver_ = qvplatform::XRandRVirtualDisplayDriver::Open(server_->Display());
    ASSERT_NE(nullptr, driver_);
    displays_ = qvplatform::X11DisplayServices::Open(server_->Display());
    ASSERT_NE(nullptr, displays_);
    screens_ = std::make_unique<QtScreenList>();

    DisplayModeController::Services services;
    services.main_window = &main_window_;
    services.notifications = &translator_;
    services.driver = driver_.get();
    services.displays = displays_.get();
    services.screens = screens_.get();
    services.open_area_selection = [this](const ScreenFrame& frame) { area_screens_.push_back(frame); };
    controller_ = std::make_unique<DisplayModeController>(services);
    screens_->on_screens_changed = [this] {
      ++changes_;
      controller_->ScreenParametersChanged();
    };
    controller_->SetAllowed(true, true);
    controller_->MakeConnectionToVDD();
    ASSERT_TRUE(controller_->IsConnected());
  }

  void TearDown() override {
    controller_.reset();
    screens_.reset();
    application_.reset();
  }

  // Runs Qt's events until Qt sees `count` screens (at most 30 seconds).
  bool WaitForScreens(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (screens_->VisibleFrames().size() != count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    return true;
  }
  bool Hidden(MenuItem item) { return main_window_.hidden.count(item) && main_window_.hidden[item]; }

  std::unique_ptr<qvtest::XServer> server_;
  std::unique_ptr<QGuiApplication> application_;
  std::unique_ptr<qvplatform::XRandRVirtualDisplayDriver> driver_;
  std::unique_ptr<qvplatform::X11DisplayServices> displays_;
  std::unique_ptr<QtScreenList> screens_;
  Journal journal_;
  NotificationManager center_;
  NotificationTranslatorApple translator_{&center_};
  RecordingMainWindow main_window_{&journal_};
  std::unique_ptr<DisplayModeController> controller_;
  std::vector<ScreenFrame> area_screens_;
  int changes_ = 0;
};

TEST_F(DisplayModesOnXorgTest, ExtendModePlugsAScreenThatQtSeesAndMirrorMainTakesItAway) {
  ASSERT_TRUE(WaitForScreens(1));
  controller_->SetExtendMode();
  ASSERT_TRUE(WaitForScreens(2));
  const std::vector<ScreenFrame> frames = screens_->VisibleFrames();
  EXPECT_EQ(1920, frames[1].x);  // right of the main screen
  EXPECT_GT(changes_, 0);
  EXPECT_TRUE(Hidden(MenuItem::kMirrorExtend));  // extend mode hides it whatever the count
  EXPECT_EQ(4, controller_->GetTxAspectRatio());  // 1920x1080: 16:9

  controller_->SetMirrorMain();
  ASSERT_TRUE(WaitForScreens(1));
  EXPECT_TRUE(Hidden(MenuItem::kMirrorExtend));
}

TEST_F(DisplayModesOnXorgTest, MirrorExtendLosingItsSecondScreenFallsBackToMirrorMain) {
  ASSERT_TRUE(server_->EnableOutput("DUMMY2", "1280x720"));
  ASSERT_TRUE(WaitForScreens(2));
  EXPECT_FALSE(Hidden(MenuItem::kMirrorExtend));
  controller_->SetMirrorExtend();
  EXPECT_EQ(4, controller_->GetTxAspectRatio());  // 1280x720: 16:9
  EXPECT_FALSE(controller_->IsMirrorMain());

  int status = 1;
  server_->Run("xrandr --output DUMMY2 --off", &status);
  ASSERT_EQ(0, status);
  ASSERT_TRUE(WaitForScreens(1));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!controller_->IsMirrorMain() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  }
  EXPECT_TRUE(controller_->IsMirrorMain());
  EXPECT_TRUE(Hidden(MenuItem::kMirrorExtend));
  EXPECT_FALSE(Hidden(MenuItem::kAutoAdjust));
}

TEST_F(DisplayModesOnXorgTest, APlayInExtendModeEndsTheVirtualMonitorsMirroring) {
  controller_->SetExtendMode();
  ASSERT_TRUE(WaitForScreens(2));
  // Somebody mirrors the virtual monitor onto the main display.
  int status = 1;
  server_->Run("xrandr --output " + driver_->OutputName() + " --same-as DUMMY0", &status);
  ASSERT_EQ(0, status);
  const auto online = displays_->OnlineDisplays();
  ASSERT_EQ(2u, online.size());
  ASSERT_TRUE(displays_->IsInMirrorSet(online[1]));
  controller_->PrepareExtendForPlay();
  EXPECT_FALSE(displays_->IsInMirrorSet(online[1]));
  EXPECT_EQ(1920, displays_->Bounds(online[1]).x);
}

// A monitor of the user's is on DUMMY1 (1024x768, 4:3) before the launch,
// so the driver takes DUMMY2 for the virtual monitor (the main display's
// 1920x1080, 16:9), listed after the user's.
class DisplayModesBesideAUsersMonitorTest : public DisplayModesOnXorgTest {
 protected:
  void SetUp() override {
    server_ = qvtest::XServer::StartXorgDummy();
    ASSERT_TRUE(server_->EnableOutput("DUMMY1", "1024x768"));
    ASSERT_NO_FATAL_FAILURE(StartOnServer());
    ASSERT_EQ("DUMMY2", driver_->OutputName());
  }

  void Xrandr(const std::string& arguments) {
    int status = 1;
    server_->Run("xrandr " + arguments, &status);
    ASSERT_EQ(0, status) << arguments;
  }
  qvplatform::XrandrOutput Output(const std::string& name) { return qvplatform::QueryXrandrOutput(*server_, name); }
};

TEST_F(DisplayModesBesideAUsersMonitorTest, ExtendModeMeasuresAndRearrangesOnlyTheVirtualMonitor) {
  ASSERT_TRUE(WaitForScreens(2));
  controller_->SetExtendMode();
  ASSERT_TRUE(WaitForScreens(3));
  const qvplatform::XrandrOutput plugged = Output("DUMMY2");
  ASSERT_TRUE(plugged.on);
  EXPECT_EQ(4, controller_->GetTxAspectRatio());  // the user's 4:3 would be 2

  // The area is chosen on the screen Qt shows over the virtual monitor.
  controller_->SetMirrorArea();
  ASSERT_EQ(1u, area_screens_.size());
  EXPECT_EQ(plugged.x, area_screens_[0].x);
  EXPECT_EQ(plugged.width, area_screens_[0].width);
  controller_->SetMirrorArea();

  // The user mirrors their monitor onto the main one: a play leaves it so.
  ASSERT_NO_FATAL_FAILURE(Xrandr("--output DUMMY1 --same-as DUMMY0"));
  controller_->PrepareExtendForPlay();
  qvplatform::XrandrOutput users = Output("DUMMY1");
  EXPECT_TRUE(users.on);
  EXPECT_EQ(0, users.x);
  EXPECT_EQ(0, users.y);

  // Somebody mirrors the virtual monitor too: only it leaves the set.
  ASSERT_NO_FATAL_FAILURE(Xrandr("--output DUMMY2 --same-as DUMMY0"));
  controller_->PrepareExtendForPlay();
  EXPECT_GT(Output("DUMMY2").x, 0);
  users = Output("DUMMY1");
  EXPECT_EQ(0, users.x);
  EXPECT_EQ(0, users.y);
}

}  // namespace
