// The area selection window on Qt's X platform over Xorg with the dummy
// driver: a second output, lower than the main one, is switched on; the
// window covers it, and the posted area is where the rectangle really
// shows on that output.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/bridges/NotificationTranslatorApple.h"
#include "app/views/AreaSelectView.h"
#include "common/NotificationManager.h"
#include "tests/app/core/AreaPostRecorder.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/XServerFixture.h"

namespace {

class AreaSelectOnXorgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = qvtest::XServer::StartXorgDummy();
    setenv("DISPLAY", server_->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "app_views_x11_tests";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
  }

  void TearDown() override {
    view_.reset();
    application_.reset();
  }

  // Runs Qt's events until the condition holds (at most 30 seconds).
  static bool RunUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    return true;
  }

  std::unique_ptr<qvtest::XServer> server_;
  std::unique_ptr<QApplication> application_;
  NotificationManager center_;
  NotificationTranslatorApple translator_{&center_};
  AreaPostRecorder posts_{&center_};
  std::unique_ptr<AreaSelectView> view_;
};

TEST_F(AreaSelectOnXorgTest, TheAreaPostedIsWhereTheRectangleShowsOnTheSecondOutput) {
  ASSERT_TRUE(server_->EnableOutput("DUMMY1", "1280x720"));
  ASSERT_TRUE(RunUntil([] { return QGuiApplication::screens().size() == 2; }));
  const QRect output(1920, 0, 1280, 720);
  QScreen* second = AreaSelectView::ScreenShowing({output.x(), output.y(), output.width(), output.height()});
  ASSERT_NE(nullptr, second);
  ASSERT_EQ(output, second->geometry());

  view_ = std::make_unique<AreaSelectView>(second, &translator_);
  view_->Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  ASSERT_TRUE(RunUntil([this, &output] { return view_->geometry() == output; }))
      << "the window sits at " << view_->geometry().x() << "," << view_->geometry().y();

  QTest::mousePress(view_.get(), Qt::LeftButton, {}, {150, 120});
  QTest::mouseMove(view_.get(), {300, 300});
  QTest::mouseMove(view_.get(), {450, 420});
  QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, {450, 420});
  const PostedArea area = posts_.Last();
  // Measured on the output itself, down from its own top.
  EXPECT_EQ((PostedArea{150, 120, 300, 300}), area);

  // What the X server shows on the output: the blue line along the
  // posted area's edges, and the background in its middle. The grab's point is on
  // the screen's own coordinates.
  const QColor blue(0, 0, 255);
  auto shown = [&](int x, int y) {
    const QImage shot = second->grabWindow(0, x, y, 1, 1).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(0, 0).toRgb();
  };
  ASSERT_TRUE(RunUntil([&] { return shown(area.left + area.width / 2, area.top) == blue; }))
      << "the rectangle's top edge never showed";
  EXPECT_EQ(blue, shown(area.left + area.width / 2, area.top + area.height));
  EXPECT_EQ(blue, shown(area.left, area.top + area.height / 2));
  EXPECT_EQ(blue, shown(area.left + area.width, area.top + area.height / 2));
  // No compositing manager runs: the background is white, not a dark grey
  // made of translucent pixels shown as they are.
  EXPECT_EQ(QColor(255, 255, 255), shown(area.left + area.width / 2, area.top + area.height / 2));
  EXPECT_EQ(QColor(255, 255, 255), shown(output.width() - 10, output.height() - 10));
}

// The X server's own input, as a user gives it: a drag that starts on the
// hint draws the area (the hint lets the mouse through), and the Escape
// key reaches the window without a click into it first.
TEST_F(AreaSelectOnXorgTest, ADragStartedOnTheHintDrawsAndTheEscapeKeyCancels) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const MirrorAreaOptions earlier = {60, 90, 400, 300};
  int cancels = 0;
  view_ = std::make_unique<AreaSelectView>(screen, &translator_, earlier, [&cancels] { ++cancels; });
  view_->Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  ASSERT_TRUE(RunUntil([this] { return QApplication::activeWindow() == view_.get(); }))
      << "the window never got the keyboard";

  const QPoint from = view_->mapToGlobal(view_->hint()->geometry().center());
  const QPoint to = from + QPoint(200, 150);
  auto xdotool = [](const std::string& arguments) {
    int status = -1;
    const std::string output = qvtest::CommandOutput("xdotool " + arguments + " 2>&1", &status);
    EXPECT_EQ(0, status) << "xdotool " << arguments << ": " << output;
  };
  auto at = [](const QPoint& p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
  xdotool("mousemove " + at(from) + " mousedown 1 mousemove " + at(from + QPoint(5, 5)) +
          " mousemove " + at(to) + " mouseup 1");
  const QPoint local = view_->mapFromGlobal(from);
  const PostedArea drawn = {local.x(), local.y(), 200, 150};
  ASSERT_TRUE(RunUntil([&] { return posts_.Areas().size() == 1; })) << "the drag drew nothing";
  EXPECT_EQ(drawn, posts_.Last());

  xdotool("key Escape");
  ASSERT_TRUE(RunUntil([this] { return !view_->isVisible(); })) << "Escape left the window open";
  EXPECT_EQ((std::vector<PostedArea>{drawn, {60, 90, 400, 300}}), posts_.Areas());
  EXPECT_EQ(1, cancels);
}

}  // namespace
