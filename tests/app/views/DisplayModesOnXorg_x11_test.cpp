// The display modes with everything real below them: Qt's X platform tells
// of the screens, the virtual monitor is a spare output of Xorg with the
// dummy driver, and the displays are configured through XRandR.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/bridges/NotificationTranslatorApple.h"
#include "app/core/DisplayModeController.h"
#include "app/views/QtScreenList.h"
#include "common/NotificationManager.h"
#include "platform/display/X11DisplayServices.h"
#include "platform/vdd/XRandRVirtualDisplayDriver.h"
#include "tests/app/core/RecordingViews.h"
#include "tests/support/XServerFixture.h"

namespace {

class DisplayModesOnXorgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = qvtest::XServer::StartXorgDummy();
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

}  // namespace
