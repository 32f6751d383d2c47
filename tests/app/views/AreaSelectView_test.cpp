// The area selection's window on the offscreen platform, driven by Qt's
// mouse events, against the model fed the same points turned upward.
#include "app/views/AreaSelectView.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/bridges/NotificationTranslatorApple.h"
#include "app/views/ApplicationShell.h"
#include "common/NotificationManager.h"
#include "tests/app/core/AreaPostRecorder.h"
#include "tests/app/core/RecordingViews.h"
#include "tests/app/views/OffscreenApp.h"

namespace {

// The main screen, and a lower second one right of it and 100 pixels down.
const QRect kMain(0, 0, 1280, 800);
// Its bottom lies at 700 while the main screen's lies at 800, so a y turned upward with the wrong
// reference, or one not taken from the screen's own top, gives a different number.
const QRect kSecond(1280, 100, 1024, 600);

ScreenFrame FrameOf(const QRect& frame) { return {frame.x(), frame.y(), frame.width(), frame.height()}; }

// The application with the two screens. A process holds one application:
// every test that needs the two screens calls this first.
void TwoScreenApp() {
  // An array and not a literal, because mkstemps writes the chosen name over the X's; the 5 keeps
  // ".json" as the suffix.
  char path[] = "/tmp/qv-area-screens-XXXXXX.json";
  const int fd = mkstemps(path, 5);
  ASSERT_GE(fd, 0);
  close(fd);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Qt reads it.
  std::ofstream(path) << R"({"screens": [
      {"name": "main", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96,
       "logicalBaseDpi": 96, "dpr": 1},
      {"name": "second", "x": 1280, "y": 100, "width": 1024, "height": 600, "logicalDpi": 96,
       "logicalBaseDpi": 96, "dpr": 1}]})";
  // Qt picks its platform plugin while the application object is constructed, so this has to come
  // before OffscreenApp().
  setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + path).c_str(), 1);
  OffscreenApp();
  std::remove(path);
  // An application that already ran in this process keeps its own screens, and the count shows it.
  // A failed ASSERT leaves only this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(2, QGuiApplication::screens().size()) << "run each test in a process of its own";
  // ModelPostings turns coordinates about the bottom of kMain, which holds only while kMain is the
  // primary screen.
  ASSERT_EQ(kMain, QGuiApplication::primaryScreen()->geometry());
}

// The model needs a face to call, but the comparison looks only at the posted areas, so cursor,
// redraw and close requests are dropped here.
class NullFace : public AreaSelectionFace {
 public:
  void SetAreaCursor(AreaCursor) override {}
  void Redisplay() override {}
  void CloseSelection() override {}
};

enum class Mouse { kPress, kMove, kRelease, kDoubleClick };
// One script of steps is played twice, by Perform into the real window and by ModelPostings into
// the model, so both see the same points.
struct Step {
  Mouse mouse;
  QPoint at;  // in the window, y downward
};

// The halfway move makes it a drag of more than one event: from (100,100) to (300,400) it passes
// (200,250).
std::vector<Step> Draw(QPoint from, QPoint to) {
  return {{Mouse::kPress, from}, {Mouse::kMove, (from + to) / 2}, {Mouse::kMove, to},
          {Mouse::kRelease, to}};
}
// Takes the first script by value and extends the copy, so one drawn rectangle can begin many
// cases.
std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}
// The model gets this as a press with click count 1, a release, a press with count 2 and a
// release, all at the same point.
std::vector<Step> DoubleClick(QPoint at) {
  return {{Mouse::kPress, at}, {Mouse::kRelease, at}, {Mouse::kDoubleClick, at}, {Mouse::kRelease, at}};
}

void Perform(const std::vector<Step>& steps, QWidget* window) {
  for (const Step& step : steps) {
    switch (step.mouse) {
      case Mouse::kPress: QTest::mousePress(window, Qt::LeftButton, {}, step.at); break;
      case Mouse::kMove: QTest::mouseMove(window, step.at); break;
      case Mouse::kRelease: QTest::mouseRelease(window, Qt::LeftButton, {}, step.at); break;
      case Mouse::kDoubleClick: QTest::mouseDClick(window, Qt::LeftButton, {}, step.at); break;
    }
  }
}

// The model on the screen's rectangles turned upward about the main
// screen's bottom, fed each window point as y_up = H - y_down from the
// visible frame's upward origin.
std::vector<PostedArea> ModelPostings(const QRect& screen, const std::vector<Step>& steps) {
  // For kMain this is 0 + 800 = 800, the line on which upward y is zero.
  const int reference = kMain.y() + kMain.height();
  // For kSecond the bottom is 100 + 600 = 700, so the upward origin is 800 - 700 = 100 and the
  // rectangle is {1280, 100, 1024, 600}.
  const AreaRect upward = {double(screen.x()), double(reference - (screen.y() + screen.height())),
                           double(screen.width()), double(screen.height())};
  // A center of its own keeps the model's postings out of the fixture's recorder, which must hold
  // only what the window posted.
  NotificationManager center;
  NotificationTranslatorApple translator(&center);
  AreaPostRecorder posts(&center);
  NullFace face;
  AreaSelection model({&face, &translator, nullptr}, upward, upward);
  for (const Step& step : steps) {
    // On kSecond the window point (100,100) becomes x = 1280 + 100 = 1380 and y = 100 + 600 - 100
    // = 600.
    const AreaPoint at = {upward.x + step.at.x(), upward.y + screen.height() - step.at.y()};
    switch (step.mouse) {
      case Mouse::kPress: model.MouseDown(at, 1); break;
      case Mouse::kMove: model.MouseDragged(at); break;
      // A release carries no point to the model, which ends at the last dragged one. A script must
      // therefore move to its end point before it releases, or window and model could differ.
      case Mouse::kRelease: model.MouseUp(); break;
      case Mouse::kDoubleClick: model.MouseDown(at, 2); break;
    }
  }
  return posts.Areas();
}

// The translator and the recorder hold the center's address and the view holds the translator's,
// so the center is declared first and the view last; destruction then runs the other way. Each
// test starts the application itself before it opens a window.
class AreaSelectViewTest : public ::testing::Test {
 protected:
  // May be called again within a test: the new window replaces the old one, while the recorded
  // areas and the cancel count carry on.
  void Open(QScreen* screen, const MirrorAreaOptions& in_use = MirrorAreaOptions()) {
    view_ = std::make_unique<AreaSelectView>(screen, &translator_, in_use, [this] { ++cancels_; });
    view_->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  }

  NotificationManager center_;
  NotificationTranslatorApple translator_{&center_};
  AreaPostRecorder posts_{&center_};
  int cancels_ = 0;
  std::unique_ptr<AreaSelectView> view_;
};

TEST_F(AreaSelectViewTest, TheWindowCoversTheMirroredScreensVisibleFrame) {
  ASSERT_NO_FATAL_FAILURE(TwoScreenApp());
  QScreen* main_screen = AreaSelectView::ScreenShowing(FrameOf(QGuiApplication::primaryScreen()->availableGeometry()));
  QScreen* second_screen = AreaSelectView::ScreenShowing(FrameOf(kSecond));
  ASSERT_NE(nullptr, second_screen);
  EXPECT_EQ(QGuiApplication::primaryScreen(), main_screen);
  EXPECT_EQ(kSecond, second_screen->geometry());
  // One pixel to the right already finds no screen: the frame has to match exactly, and no nearest
  // screen is chosen.
  EXPECT_EQ(nullptr, AreaSelectView::ScreenShowing(FrameOf(kSecond.translated(1, 0))));

  ASSERT_NO_FATAL_FAILURE(Open(second_screen));
  EXPECT_EQ(second_screen->availableGeometry(), view_->geometry());
  EXPECT_TRUE(view_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(view_->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(AreaSelectViewTest, MouseEventsPostWhatTheModelGivesForThePointsTurnedUpward) {
  ASSERT_NO_FATAL_FAILURE(TwoScreenApp());
  // Its edges are left 100, right 300, top 100 and bottom 400; the cases below press on them,
  // inside them or at a corner.
  const std::vector<Step> drawn = Draw({100, 100}, {300, 400});
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool closes;
  };
  // The window is 1024 by 600, so x = 2000 and y = 900 lie past its edges. Moving the left edge to
  // 295 would leave 5 pixels before the right edge at 300, the refused case. A double click closes
  // the window inside the rectangle but not on its edge.
  const Case cases[] = {
      {"drawn down and right", drawn, false},
      {"drawn up and left", Draw({300, 400}, {100, 100}), false},
      {"moved, then past the right edge",
       Then(drawn, {{Mouse::kPress, {200, 250}}, {Mouse::kMove, {260, 200}},
                    {Mouse::kMove, {2000, 200}}, {Mouse::kRelease, {2000, 200}}}),
       false},
      {"moved past the bottom edge",
       Then(drawn, {{Mouse::kPress, {200, 250}}, {Mouse::kMove, {200, 900}},
                    {Mouse::kRelease, {200, 900}}}),
       false},
      {"left edge widened, then refused near the right",
       Then(drawn, {{Mouse::kPress, {100, 250}}, {Mouse::kMove, {60, 250}},
                    {Mouse::kMove, {295, 250}}, {Mouse::kRelease, {295, 250}}}),
       false},
      {"top-left corner moved up and left",
       Then(drawn, {{Mouse::kPress, {100, 100}}, {Mouse::kMove, {50, 40}},
                    {Mouse::kRelease, {50, 40}}}),
       false},
      {"bottom edge moved down", Then(drawn, {{Mouse::kPress, {200, 400}}, {Mouse::kMove, {200, 500}},
                                              {Mouse::kRelease, {200, 500}}}),
       false},
      {"double click inside", Then(drawn, DoubleClick({200, 250})), true},
      {"double click on the right edge", Then(drawn, DoubleClick({300, 250})), false},
  };
  for (const Case& c : cases) {
    // A fresh window for each case, so that no rectangle is left over from the one before.
    ASSERT_NO_FATAL_FAILURE(Open(AreaSelectView::ScreenShowing(FrameOf(kSecond))));
    // After the window is open, so that only postings caused by the steps are compared.
    posts_.Clear();
    Perform(c.steps, view_.get());
    const std::vector<PostedArea> expected = ModelPostings(kSecond, c.steps);
    // Two empty lists would be equal, and the case would pass without having tested anything.
    ASSERT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(expected, posts_.Areas()) << c.what;
    EXPECT_EQ(!c.closes, view_->isVisible()) << c.what;
  }
}

// Fixed numbers here, since the comparison with the model would miss a mistake that both share.
// Measured from the desktop's origin instead, the area would start at (1380, 200).
TEST_F(AreaSelectViewTest, TheAreaIsMeasuredDownFromTheSecondScreensOwnTop) {
  ASSERT_NO_FATAL_FAILURE(TwoScreenApp());
  ASSERT_NO_FATAL_FAILURE(Open(AreaSelectView::ScreenShowing(FrameOf(kSecond))));
  Perform(Draw({100, 100}, {300, 400}), view_.get());
  EXPECT_EQ((PostedArea{100, 100, 200, 300}), posts_.Last());
}

// One line at the top, drawn over the faint background, within the window.
TEST_F(AreaSelectViewTest, TheHintSaysWhatToDoAtTheTopOfTheWindow) {
  ASSERT_NO_FATAL_FAILURE(TwoScreenApp());
  ASSERT_NO_FATAL_FAILURE(Open(AreaSelectView::ScreenShowing(FrameOf(kSecond))));
  QLabel* hint = view_->hint();
  ASSERT_NE(nullptr, hint);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(AreaSelection::kHint, hint->text().toStdString());
  EXPECT_TRUE(view_->rect().contains(hint->geometry())) << "the hint runs off the window";
  // On a window 600 high the hint has to end above y = 75.
  EXPECT_LT(hint->geometry().bottom(), view_->height() / 8);
  EXPECT_LT(hint->height(), 2 * hint->fontMetrics().height() + 16) << "more than one line";
  // The centre is in whole pixels, so an odd or even width can shift it by one.
  EXPECT_NEAR(view_->width() / 2, hint->geometry().center().x(), 1);

  // Its dark box shows where the background is otherwise faint white.
  const QImage shot = view_->grab().toImage();
  // Two pixels in from the corner, to sample the box and not the letters.
  const QColor under_hint = shot.pixelColor(hint->geometry().topLeft() + QPoint(2, 2));
  EXPECT_LT(QColor(under_hint.rgb()).lightness(), 100);
  // The plain background has an alpha of 51, so this also tells the box from it.
  EXPECT_GT(under_hint.alpha(), 150);
}

// Escape closes the window, gives the capture back the area it had when
// the window opened, and then leaves area mode.
TEST_F(AreaSelectViewTest, EscapeClosesTheWindowAndGivesBackTheAreaInUse) {
  ASSERT_NO_FATAL_FAILURE(TwoScreenApp());
  const MirrorAreaOptions earlier = {60, 90, 400, 300};
  ASSERT_NO_FATAL_FAILURE(Open(AreaSelectView::ScreenShowing(FrameOf(kSecond)), earlier));
  Perform(Draw({100, 100}, {300, 400}), view_.get());
  ASSERT_EQ((std::vector<PostedArea>{{100, 100, 200, 300}}), posts_.Areas());
  QTest::keyClick(view_.get(), Qt::Key_Escape);
  EXPECT_FALSE(view_->isVisible());
  // The order counts: the area in use is posted last, so it is the one that stays in force.
  EXPECT_EQ((std::vector<PostedArea>{{100, 100, 200, 300}, {60, 90, 400, 300}}), posts_.Areas());
  EXPECT_EQ(1, cancels_);
  // Other keys do nothing.
  ASSERT_NO_FATAL_FAILURE(Open(AreaSelectView::ScreenShowing(FrameOf(kSecond)), earlier));
  QTest::keyClick(view_.get(), Qt::Key_Return);
  QTest::keyClick(view_.get(), Qt::Key_A);
  EXPECT_TRUE(view_->isVisible());
  EXPECT_EQ(1, cancels_);
}

TEST_F(AreaSelectViewTest, EachZoneShowsItsCursorAndTheRectangleIsPaintedWhereItWasDrawn) {
  ASSERT_NO_FATAL_FAILURE(TwoScreenApp());
  ASSERT_NO_FATAL_FAILURE(Open(AreaSelectView::ScreenShowing(FrameOf(kSecond))));
  Perform(Draw({100, 100}, {300, 400}), view_.get());

  struct Case {
    QPoint at;
    Qt::CursorShape shape;
  };
  // Inside the rectangle the hand shows, outside it the arrow, on the side edges and on the top
  // and bottom edges the matching resize cursor, and at the corners the cross.
  const Case cases[] = {
      {{200, 250}, Qt::OpenHandCursor}, {{600, 250}, Qt::ArrowCursor},
      {{100, 250}, Qt::SizeHorCursor},  {{300, 250}, Qt::SizeHorCursor},
      {{200, 100}, Qt::SizeVerCursor},  {{200, 400}, Qt::SizeVerCursor},
      {{100, 100}, Qt::CrossCursor},    {{300, 400}, Qt::CrossCursor},
  };
  for (const Case& c : cases) {
    // Press and release at one point without a move: the later cases and the painted lines below
    // still count on the rectangle as first drawn.
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, c.at);
    EXPECT_EQ(c.shape, view_->cursor().shape()) << c.at.x() << "," << c.at.y();
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, c.at);
    EXPECT_EQ(Qt::ArrowCursor, view_->cursor().shape());
  }

  // The grab renders the widget alone, with its own alpha, so translucency can be read from the
  // pixels.
  const QImage shot = view_->grab().toImage();
  const QColor blue(0, 0, 255);
  // The middle of each of the four edges, away from the corners.
  for (const QPoint on_line : {QPoint(200, 100), QPoint(200, 400), QPoint(100, 250), QPoint(300, 250)}) {
    EXPECT_EQ(blue, shot.pixelColor(on_line).toRgb()) << on_line.x() << "," << on_line.y();
  }
  // Off the line, the faint white background lets the screen show through.
  for (const QPoint off_line : {QPoint(200, 250), QPoint(200, 110), QPoint(200, 590)}) {
    const QColor colour = shot.pixelColor(off_line);
    // 51 of 255 is one fifth opaque.
    EXPECT_EQ(51, colour.alpha()) << off_line.x() << "," << off_line.y();
    // Building the colour from rgb() drops the alpha, so only the white itself is compared.
    EXPECT_EQ(QColor(255, 255, 255), QColor(colour.rgb())) << off_line.x() << "," << off_line.y();
  }
}

// The application's area mode opens the window on the mirrored screen, and
// what it posts reaches the capture's options.
TEST(AreaSelectionInTheApplicationTest, AreaModeOpensTheWindowOnTheMirroredScreen) {
  ASSERT_NO_FATAL_FAILURE(TwoScreenApp());
  unsetenv("DISPLAY");  // no X server's displays or outputs are touched
  ApplicationShell::Stores stores;
  stores.settings = std::make_unique<MemorySettings>();
  stores.credentials = std::make_unique<MemoryCredentials>();
  ApplicationShell shell(std::move(stores));
  // The application posts through the process-wide center, so the recorder listens there and not
  // on a center of its own.
  AreaPostRecorder posts(NotificationManager::Instance());
  DisplayModeController& modes = shell.app().display_modes();
  ASSERT_EQ(nullptr, shell.area_selection());

  modes.SetMirrorArea();  // mirror main
  AreaSelectView* on_main = shell.area_selection();
  ASSERT_NE(nullptr, on_main);
  EXPECT_TRUE(on_main->isVisible());
  EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), on_main->geometry());
  modes.SetMirrorArea();  // off again

  // SetMirrorArea switches the mode on and off by turns, so it was switched off above before the
  // mirrored screen changes; the next call then opens the window on the second screen.
  modes.SetMirrorExtend();
  modes.SetMirrorArea();
  AreaSelectView* on_second = shell.area_selection();
  ASSERT_NE(nullptr, on_second);
  EXPECT_EQ(kSecond, on_second->geometry());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(on_second));
  Perform(Then(Draw({100, 100}, {300, 400}), DoubleClick({200, 250})), on_second);
  // One posting comes from the drawing and two from the double click, which leaves the rectangle
  // as it was.
  EXPECT_EQ((std::vector<PostedArea>{{100, 100, 200, 300}, {100, 100, 200, 300}, {100, 100, 200, 300}}),
            posts.Areas());
  EXPECT_FALSE(on_second->isVisible());
}

// Escape on the window ends area mode as the main window's Escape does, and
// leaves the capture the area it had: none at first, later the one the
// user accepted.
TEST(AreaSelectionInTheApplicationTest, EscapeOnTheWindowLeavesAreaModeAndTheAreaAsItWas) {
  ASSERT_NO_FATAL_FAILURE(TwoScreenApp());
  unsetenv("DISPLAY");
  ApplicationShell::Stores stores;
  stores.settings = std::make_unique<MemorySettings>();
  stores.credentials = std::make_unique<MemoryCredentials>();
  ApplicationShell shell(std::move(stores));
  AreaPostRecorder posts(NotificationManager::Instance());
  DisplayModeController& modes = shell.app().display_modes();
  // Expects area mode to be off, since the call would otherwise switch it off. It uses EXPECT and
  // not ASSERT because a lambda that returns the view cannot contain ASSERT's plain return.
  auto open_and = [&](const std::vector<Step>& steps) {
    modes.SetMirrorArea();
    AreaSelectView* view = shell.area_selection();
    EXPECT_TRUE(modes.IsMirrorSpecificArea());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
    Perform(steps, view);
    return view;
  };

  QTest::keyClick(open_and(Draw({100, 100}, {300, 400})), Qt::Key_Escape);
  // The shell still hands out the window after it closed, so its visibility is checked and not a
  // null pointer.
  EXPECT_FALSE(shell.area_selection()->isVisible());
  EXPECT_FALSE(modes.IsMirrorSpecificArea());
  EXPECT_EQ((std::vector<PostedArea>{{100, 100, 200, 300}, {0, 0, 0, 0}}), posts.Areas());

  // The rectangle is {50, 60, 200, 200} and (150,160) is its middle, so the double click accepts
  // it.
  open_and(Then(Draw({50, 60}, {250, 260}), DoubleClick({150, 160})));
  EXPECT_FALSE(shell.area_selection()->isVisible());
  // Accepting closes the window but keeps area mode on, unlike Escape.
  EXPECT_TRUE(modes.IsMirrorSpecificArea());
  modes.SetMirrorArea();  // off: the accepted area stays the capture's
  posts.Clear();
  QTest::keyClick(open_and(Draw({400, 400}, {500, 500})), Qt::Key_Escape);
  EXPECT_FALSE(modes.IsMirrorSpecificArea());
  // The 100 by 100 rectangle was drawn but not accepted, so Escape brings back the accepted one,
  // although area mode was off in between.
  EXPECT_EQ((std::vector<PostedArea>{{400, 400, 100, 100}, {50, 60, 200, 200}}), posts.Areas());
}

TEST(AreaSelectViewScreensTest, WithOneScreenOnlyTheMainScreenCanBeChosen) {
  OffscreenApp();
  // A process in which TwoScreenApp already ran has two screens, and the case cannot be tested
  // there.
  if (QGuiApplication::screens().size() != 1) GTEST_SKIP() << "needs a process of its own";
  QScreen* main_screen = QGuiApplication::primaryScreen();
  EXPECT_EQ(main_screen, AreaSelectView::ScreenShowing(FrameOf(main_screen->availableGeometry())));
  EXPECT_EQ(nullptr, AreaSelectView::ScreenShowing(FrameOf(kSecond)));
}

}  // namespace
