/*
 * Drives an AreaSelection with mouse events and checks the rectangle it keeps, the cursors and the
 * closing it asks of its view, and the areas it posts for the capture. The fixture connects the
 * selection to a recording view and to a notification center, where a recorder collects the posted
 * areas. In the table tests every row starts afresh through Make. Coordinates change on the way:
 * tables hold points relative to the visible area with y growing upwards, events go in as screen
 * points, and postings come out as whole numbers measured from the display's top left.
 */
#include "app/core/AreaSelection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/bridges/NotificationTranslatorApple.h"
#include "common/NotificationManager.h"
#include "tests/app/core/AreaPostRecorder.h"

namespace {

// Left, bottom, right and top of a rectangle, relative to the visible area.
struct Sides {
  // Since y grows upwards, top is the larger number: {100, 200, 300, 500} is 200 wide and 300
  // high. Tables fill the struct by position, so the order of the fields must stay.
  double left, bottom, right, top;
};

// Plays the window's part and keeps what the selection asks of it. Cursors are kept in order, so
// back() is the latest one; calling it before a cursor was set would be undefined.
class RecordingAreaFace : public AreaSelectionFace {
 public:
  void SetAreaCursor(AreaCursor cursor) override { cursors.push_back(cursor); }
  void Redisplay() override { ++redisplays; }
  void CloseSelection() override { ++closes; }
  std::vector<AreaCursor> cursors;
  int redisplays = 0;
  int closes = 0;
};

// A visible area with a panel 50 points wide on the display's left and one
// 30 points high at its bottom; points in the tables are relative to the
// visible area unless they say otherwise.
const AreaRect kDisplay = {0, 0, 1050, 830};
const AreaRect kVisible = {50, 30, 1000, 800};

class AreaSelectionTest : public ::testing::Test {
 protected:
  AreaSelectionTest() { Make(kVisible, kDisplay); }

  // Starts a case with a new selection and empty records. face_ is assigned in place, so the
  // address handed over as services.view stays good, and the postings are cleared last, which
  // drops whatever came from the selection before.
  void Make(const AreaRect& visible, const AreaRect& display,
            const MirrorAreaOptions& in_use = MirrorAreaOptions()) {
    face_ = RecordingAreaFace();
    cancels_.clear();
    AreaSelection::Services services;
    services.view = &face_;
    services.notifications = &translator_;
    // How many areas had been posted when area mode was left.
    services.cancelled = [this] { cancels_.push_back(posts_.Areas().size()); };
    selection_ = std::make_unique<AreaSelection>(services, visible, display, in_use);
    posts_.Clear();
  }

  // A point relative to the visible area, in screen coordinates.
  AreaPoint At(double x, double y) const {
    return {selection_->visible_area().x + x, selection_->visible_area().y + y};
  }
  // Presses, drags to the halfway point and on to the end, then releases. On a fresh selection
  // this leaves one posting, made by the release.
  void Draw(AreaPoint from, AreaPoint to) {
    selection_->MouseDown(At(from.x, from.y), 1);
    selection_->MouseDragged(At((from.x + to.x) / 2, (from.y + to.y) / 2));
    selection_->MouseDragged(At(to.x, to.y));
    selection_->MouseUp();
  }
  void Draw(const Sides& s) { Draw({s.left, s.top}, {s.right, s.bottom}); }
  // Presses at `from`, drags through `to` and releases there.
  void PressDragRelease(AreaPoint from, AreaPoint to) {
    selection_->MouseDown(At(from.x, from.y), 1);
    selection_->MouseDragged(At(to.x, to.y));
    selection_->MouseUp();
  }
  Sides Current() const {
    return {selection_->top_left().x, selection_->bottom_right().y, selection_->bottom_right().x,
            selection_->top_left().y};
  }
  // What the capture is told about sides relative to kVisible on kDisplay.
  static PostedArea OnDisplay(const Sides& s) {
    // Moves the origin to the display's top left. With {100, 200, 300, 500} the left is 100 + 50 =
    // 150, the top 830 - 500 - 30 = 300 and the size 200 by 300. The offsets belong to kVisible
    // and kDisplay, so cases with other rectangles write their expected values out.
    return {static_cast<int>(s.left) + 50, 830 - static_cast<int>(s.top) - 30,
            static_cast<int>(s.right - s.left), static_cast<int>(s.top - s.bottom)};
  }

  NotificationManager center_;
  NotificationTranslatorApple translator_{&center_};
  AreaPostRecorder posts_{&center_};
  RecordingAreaFace face_;
  // One entry for each time area mode was left, holding the number of postings by then. That
  // number shows whether the area was given back before or after.
  std::vector<size_t> cancels_;
  // Being the last member, it is destroyed first: the selection holds pointers to face_ and
  // translator_ and a callback that uses posts_ and cancels_, which must still exist while it
  // lives.
  std::unique_ptr<AreaSelection> selection_;
};

PostedArea Posted(const MirrorAreaOptions& a) { return {a.left, a.top, a.width, a.height}; }

void ExpectSides(const Sides& expected, const Sides& actual, const char* what) {
  EXPECT_DOUBLE_EQ(expected.left, actual.left) << what;
  EXPECT_DOUBLE_EQ(expected.bottom, actual.bottom) << what;
  EXPECT_DOUBLE_EQ(expected.right, actual.right) << what;
  EXPECT_DOUBLE_EQ(expected.top, actual.top) << what;
}

TEST_F(AreaSelectionTest, DrawingGivesTheSameRectangleWhateverTheDragDirection) {
  const AreaRect origin = {0, 0, 1440, 900};
  struct Case {
    const char* what;
    AreaRect visible;
    AreaPoint from, to;
  };
  const Case cases[] = {
      {"down and right", origin, {100, 500}, {300, 200}},
      {"up and left", origin, {300, 200}, {100, 500}},
      {"up and right", origin, {100, 200}, {300, 500}},
      {"down and left", origin, {300, 500}, {100, 200}},
      {"beside the panels", kVisible, {100, 500}, {300, 200}},
  };
  for (const Case& c : cases) {
    Make(c.visible, c.visible);
    selection_->MouseDown(At(c.from.x, c.from.y), 1);
    selection_->MouseDragged(At(200, 400));
    selection_->MouseDragged(At(c.to.x, c.to.y));
    EXPECT_TRUE(posts_.Areas().empty()) << c.what << ": drawing posts nothing before the release";
    EXPECT_FALSE(selection_->rectangle_drawn()) << c.what;
    selection_->MouseUp();

    EXPECT_TRUE(selection_->rectangle_drawn()) << c.what;
    ExpectSides({100, 200, 300, 500}, Current(), c.what);
    EXPECT_DOUBLE_EQ(200, selection_->width()) << c.what;
    EXPECT_DOUBLE_EQ(300, selection_->height()) << c.what;
    // Postings count from the top down: a height of 900 gives 900 - 500 = 400, and 800 gives 300.
    // Passing c.visible as the display too keeps panel offsets out, so the left stays 100.
    const int top = static_cast<int>(c.visible.height) - 500;
    // The parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ((std::vector<PostedArea>{{100, top, 200, 300}}), posts_.Areas()) << c.what;
    EXPECT_EQ(AreaCursor::kArrow, face_.cursors.back()) << c.what;
  }
}

// Zones reach less than 10 points to either side of an edge: for the left edge at 100, x of 91 and
// 109 belong to it while 90 and 110 do not. Near two edges that meet, the corner wins. Each row
// checks hovering first and pressing second, and both must show the same cursor.
TEST_F(AreaSelectionTest, ZonesAroundEachEdgeAndCornerGiveTheirCursorAndAction) {
  using A = AreaSelection;
  const AreaCursor hand = AreaCursor::kOpenHand, arrow = AreaCursor::kArrow,
                   up_down = AreaCursor::kResizeUpDown, left_right = AreaCursor::kResizeLeftRight,
                   cross = AreaCursor::kCrosshair;
  const Sides big = {100, 200, 300, 500};
  // Narrower and lower than two margins: the edges' zones overlap.
  const Sides narrow = {100, 200, 115, 500};
  const Sides low = {100, 200, 300, 215};
  struct Case {
    const char* what;
    Sides rect;
    AreaPoint point;
    int zone;
    AreaCursor cursor;
    int action;
  };
  // In narrow, x 108 is 8 from the left edge and 7 from the right, yet the left wins, so the order
  // of the checks decides and not the distance. In low, y 207 is 8 below the top and 7 above the
  // bottom, and the top wins in the same way.
  const Case cases[] = {
      {"middle", big, {200, 350}, A::kInside, hand, A::kMove},
      {"a margin inside the left and top edges", big, {110, 490}, A::kInside, hand, A::kMove},
      {"a margin inside the right and bottom edges", big, {290, 210}, A::kInside, hand, A::kMove},
      {"on the left edge", big, {100, 350}, A::kLeftEdge, left_right, A::kMoveLeft},
      {"just inside the left edge", big, {109, 350}, A::kLeftEdge, left_right, A::kMoveLeft},
      {"just outside the left edge", big, {91, 350}, A::kLeftEdge, left_right, A::kMoveLeft},
      {"a margin outside the left edge", big, {90, 350}, A::kElsewhere, arrow, A::kNoAction},
      {"on the right edge", big, {300, 350}, A::kRightEdge, left_right, A::kMoveRight},
      {"just outside the right edge", big, {309, 350}, A::kRightEdge, left_right, A::kMoveRight},
      {"on the top edge", big, {200, 500}, A::kTopEdge, up_down, A::kMoveTop},
      {"just above the top edge", big, {200, 509}, A::kTopEdge, up_down, A::kMoveTop},
      {"a margin above the top edge", big, {200, 510}, A::kElsewhere, arrow, A::kNoAction},
      {"on the bottom edge", big, {200, 200}, A::kBottomEdge, up_down, A::kMoveBottom},
      {"just inside the bottom edge", big, {200, 201}, A::kBottomEdge, up_down, A::kMoveBottom},
      {"top-left corner", big, {100, 500}, A::kTopLeft, cross, A::kMoveTopLeft},
      {"outside the top-left corner", big, {92, 508}, A::kTopLeft, cross, A::kMoveTopLeft},
      {"inside the top-left corner", big, {109, 491}, A::kTopLeft, cross, A::kMoveTopLeft},
      {"top-right corner", big, {300, 500}, A::kTopRight, cross, A::kMoveTopRight},
      {"bottom-left corner", big, {100, 200}, A::kBottomLeft, cross, A::kMoveBottomLeft},
      {"bottom-right corner", big, {300, 200}, A::kBottomRight, cross, A::kMoveBottomRight},
      {"outside the bottom-right corner", big, {308, 192}, A::kBottomRight, cross,
       A::kMoveBottomRight},
      {"beside the rectangle", big, {600, 350}, A::kElsewhere, arrow, A::kNoAction},
      {"far below", big, {200, 20}, A::kElsewhere, arrow, A::kNoAction},
      {"narrow: the left edge before the right", narrow, {108, 350}, A::kLeftEdge, left_right,
       A::kMoveLeft},
      {"narrow: the right edge beyond the left's reach", narrow, {112, 350}, A::kRightEdge,
       left_right, A::kMoveRight},
      {"low: the top-left corner before the bottom-left", low, {100, 208}, A::kTopLeft, cross,
       A::kMoveTopLeft},
      {"low: the top edge before the bottom edge", low, {200, 207}, A::kTopEdge, up_down,
       A::kMoveTop},
  };
  for (const Case& c : cases) {
    Make(kVisible, kDisplay);
    Draw(c.rect);
    // CursorPosition returns the zone and also sets the view's cursor, which the next line reads.
    EXPECT_EQ(c.zone, selection_->CursorPosition(At(c.point.x, c.point.y))) << c.what;
    EXPECT_EQ(c.cursor, face_.cursors.back()) << c.what;
    selection_->MouseDown(At(c.point.x, c.point.y), 1);
    EXPECT_EQ(c.action, selection_->current_action()) << c.what;
    EXPECT_EQ(c.cursor, face_.cursors.back()) << c.what;
  }
}

// A move shifts the rectangle with the pointer and then holds it inside the area without shrinking
// it. Dragging from (200, 350) to (990, 790) would put the left at 890 and the bottom at 640; the
// limits 1000 - 200 and 800 - 300 bring them to 800 and 500.
TEST_F(AreaSelectionTest, MovingKeepsTheSizeAndPinsAtTheVisibleAreasEdges) {
  struct Case {
    const char* what;
    AreaPoint to;
    Sides expected;
  };
  // Grabbed 100 right of its left side and 150 above its bottom.
  const Case cases[] = {
      {"within the area", {250, 400}, {150, 250, 350, 550}},
      {"past the left edge", {50, 350}, {0, 200, 200, 500}},
      {"onto the left edge", {100, 350}, {0, 200, 200, 500}},
      {"past the right edge", {950, 350}, {800, 200, 1000, 500}},
      {"past the bottom edge", {200, 100}, {100, 0, 300, 300}},
      {"past the top edge", {200, 700}, {100, 500, 300, 800}},
      {"past the top-right corner", {990, 790}, {800, 500, 1000, 800}},
  };
  for (const Case& c : cases) {
    Make(kVisible, kDisplay);
    Draw({100, 200, 300, 500});
    // Drops the posting made by drawing, so the counts below are the move's own.
    posts_.Clear();
    selection_->MouseDown(At(200, 350), 1);
    selection_->MouseDragged(At(c.to.x, c.to.y));
    ExpectSides(c.expected, Current(), c.what);
    EXPECT_EQ((std::vector<PostedArea>{OnDisplay(c.expected)}), posts_.Areas())
        << c.what << ": every step posts";
    selection_->MouseUp();
    EXPECT_EQ(OnDisplay(c.expected), posts_.Last()) << c.what;
    EXPECT_EQ(2u, posts_.Areas().size()) << c.what << ": and so does the release";
  }
}

// Resizing refuses where moving pins: a step that breaks a limit changes no side. A left edge
// dragged to 289 leaves a width of 11 and is taken, while 290 leaves 10 and is refused. A dragged
// edge may not touch the visible area's border either.
TEST_F(AreaSelectionTest, ResizingMovesTheGrabbedEdgesOnlyWhileTheRectangleStaysValid) {
  const Sides start = {100, 200, 300, 500};
  struct Case {
    const char* what;
    AreaPoint grab, to;
    Sides expected;
  };
  // A corner moves both its edges or neither. Dragging the top-left one to (50, 205) would suit
  // the left, but the top would be 5 above the bottom at 200, so the left stays at 100 too.
  const Case cases[] = {
      {"left edge", {100, 350}, {150, 360}, {150, 200, 300, 500}},
      {"left edge to just over a margin from the right", {100, 350}, {289, 350}, {289, 200, 300, 500}},
      {"left edge to a margin from the right: refused", {100, 350}, {290, 350}, start},
      {"left edge to within a margin of the right: refused", {100, 350}, {295, 350}, start},
      {"left edge past the right: refused", {100, 350}, {400, 350}, start},
      {"left edge onto the visible area's left: refused", {100, 350}, {0, 350}, start},
      {"right edge", {300, 350}, {400, 350}, {100, 200, 400, 500}},
      {"right edge onto the visible width: refused", {300, 350}, {1000, 350}, start},
      {"right edge to within a margin of the left: refused", {300, 350}, {105, 350}, start},
      {"top edge", {200, 500}, {200, 600}, {100, 200, 300, 600}},
      {"top edge onto the visible height: refused", {200, 500}, {200, 800}, start},
      {"top edge to within a margin of the bottom: refused", {200, 500}, {200, 205}, start},
      {"bottom edge", {200, 200}, {200, 100}, {100, 100, 300, 500}},
      {"bottom edge onto the visible area's bottom: refused", {200, 200}, {200, 0}, start},
      {"bottom edge to within a margin of the top: refused", {200, 200}, {200, 495}, start},
      {"top-left corner", {100, 500}, {50, 550}, {50, 200, 300, 550}},
      {"top-left corner with its top refused", {100, 500}, {50, 205}, start},
      {"top-left corner with its left refused", {100, 500}, {0, 550}, start},
      {"bottom-left corner", {100, 200}, {50, 150}, {50, 150, 300, 500}},
      {"top-right corner", {300, 500}, {350, 550}, {100, 200, 350, 550}},
      {"bottom-right corner", {300, 200}, {350, 150}, {100, 150, 350, 500}},
      {"bottom-right corner with its right refused", {300, 200}, {1000, 150}, start},
  };
  for (const Case& c : cases) {
    Make(kVisible, kDisplay);
    Draw(start);
    posts_.Clear();
    selection_->MouseDown(At(c.grab.x, c.grab.y), 1);
    selection_->MouseDragged(At(c.to.x, c.to.y));
    ExpectSides(c.expected, Current(), c.what);
    // Refused or not, the area is posted.
    EXPECT_EQ((std::vector<PostedArea>{OnDisplay(c.expected)}), posts_.Areas()) << c.what;
  }
}

// The whole display's height counts, not the visible part's: the first row gives 900 - 700 = 200
// although 878 points are visible. A panel of 70 at the bottom gives 900 - 70 - 700 = 130. The
// display's own origin cancels out, so at y -300 the top is 1024 - 700 = 324.
TEST_F(AreaSelectionTest, TheAreaIsMeasuredOnTheChosenDisplayFromItsTopLeft) {
  struct Case {
    const char* what;
    AreaRect display, visible;
    PostedArea expected;
  };
  // The rectangle's left is 100 and its top 700 above the visible area's
  // bottom; it is 200 wide and 300 high.
  const Case cases[] = {
      {"900 high, visible from y 0", {0, 0, 1440, 900}, {0, 0, 1440, 878}, {100, 200, 200, 300}},
      {"a panel at the bottom", {0, 0, 1440, 900}, {0, 70, 1440, 808}, {100, 130, 200, 300}},
      {"a panel at the left", {0, 0, 1440, 900}, {60, 0, 1380, 900}, {160, 200, 200, 300}},
      {"a second display lower than the main one, with its own height", {1440, -300, 1280, 1024},
       {1440, -300, 1280, 1024}, {100, 324, 200, 300}},
      {"a second display above the main one, with panels", {-200, 900, 1920, 1080},
       {-140, 930, 1860, 1016}, {160, 350, 200, 300}},
  };
  for (const Case& c : cases) {
    Make(c.visible, c.display);
    Draw({100, 400, 300, 700});
    EXPECT_EQ((std::vector<PostedArea>{c.expected}), posts_.Areas()) << c.what;
  }
}

// The zone under the pointer decides. The point (95, 505) lies off the rectangle but within 10 of
// its top-left corner, so it still counts as the corner and the window stays open.
TEST_F(AreaSelectionTest, ADoubleClickInsideOrOutsideClosesButNotOnAnEdgeOrCorner) {
  struct Case {
    const char* what;
    AreaPoint point;
    bool closes;
  };
  const Case cases[] = {
      {"inside", {200, 350}, true},
      {"outside", {600, 650}, true},
      {"left edge", {100, 350}, false},
      {"top edge", {200, 500}, false},
      {"bottom-right corner", {300, 200}, false},
      {"top-left corner", {95, 505}, false},
  };
  const Sides rect = {100, 200, 300, 500};
  for (const Case& c : cases) {
    Make(kVisible, kDisplay);
    Draw(rect);
    // The first click of the two is a press and a release.
    selection_->MouseDown(At(c.point.x, c.point.y), 1);
    selection_->MouseUp();
    posts_.Clear();
    selection_->MouseDown(At(c.point.x, c.point.y), 2);
    EXPECT_EQ(c.closes, selection_->closed()) << c.what;
    EXPECT_EQ(c.closes ? 1 : 0, face_.closes) << c.what;
    EXPECT_EQ(c.closes ? 1u : 0u, posts_.Areas().size()) << c.what << ": the last posting";
    if (!c.closes) continue;
    EXPECT_EQ(OnDisplay(rect), posts_.Last()) << c.what;
    EXPECT_EQ(AreaCursor::kArrow, face_.cursors.back()) << c.what;
    // What the closed window still hears changes nothing.
    selection_->MouseDragged(At(700, 700));
    selection_->MouseUp();
    selection_->MouseDown(At(200, 350), 2);
    EXPECT_EQ(1u, posts_.Areas().size()) << c.what;
    EXPECT_EQ(1, face_.closes) << c.what;
    ExpectSides(rect, Current(), c.what);
  }
}

// The outline exists from the first drag, before the release that makes the rectangle count as
// drawn.
TEST_F(AreaSelectionTest, TheOutlineIsPaintedInWholePointsOnceARectangleIsDrawn) {
  EXPECT_FALSE(selection_->HasOutline());
  selection_->MouseDown(At(100.75, 500.5), 1);
  EXPECT_FALSE(selection_->HasOutline());
  selection_->MouseDragged(At(300.5, 200.25));
  EXPECT_TRUE(selection_->HasOutline());
  EXPECT_GT(face_.redisplays, 0);
  // The size loses its fraction while the origin keeps it: 300.5 - 100.75 = 199.75 becomes 199,
  // and 500.5 - 200.25 = 300.25 becomes 300. The origin is relative to the visible area, since x
  // is 100.75 and not 150.75.
  const AreaRect outline = selection_->Outline();
  EXPECT_DOUBLE_EQ(100.75, outline.x);
  EXPECT_DOUBLE_EQ(200.25, outline.y);
  EXPECT_DOUBLE_EQ(199, outline.width);   // 199.75
  EXPECT_DOUBLE_EQ(300, outline.height);  // 300.25
}

// Escape gives the capture back the area it had when the window opened,
// before area mode ends, and closes the window; a window that posted
// nothing posts nothing.
TEST_F(AreaSelectionTest, EscapeGivesBackTheAreaInUseAndEndsAreaMode) {
  // Already in the display's terms: left, top, width and height. The drawn area is posted as {150,
  // 300, 200, 300}, so the two cannot be mistaken for each other.
  const MirrorAreaOptions earlier = {60, 90, 400, 300};
  const Sides drawn = {100, 200, 300, 500};
  struct Case {
    const char* what;
    MirrorAreaOptions in_use;
    bool draw;
    std::vector<PostedArea> posted;
  };
  const Case cases[] = {
      {"nothing drawn", earlier, false, {}},
      {"drawn over an earlier area", earlier, true, {OnDisplay(drawn), Posted(earlier)}},
      {"drawn when none was chosen yet", MirrorAreaOptions(), true, {OnDisplay(drawn), {0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    Make(kVisible, kDisplay, c.in_use);
    if (c.draw) Draw(drawn);
    selection_->Cancel();
    EXPECT_EQ(c.posted, posts_.Areas()) << c.what;
    // The braces make a vector of one number. With two postings it must be {2}, so both were out
    // when area mode ended; with nothing drawn it is {0}, so area mode ends even then.
    EXPECT_EQ(std::vector<size_t>{c.posted.size()}, cancels_) << c.what;
    EXPECT_TRUE(selection_->closed()) << c.what;
    EXPECT_EQ(1, face_.closes) << c.what;
    EXPECT_EQ(Posted(c.in_use), Posted(selection_->AreaInUse())) << c.what;

    // The closed window hears nothing more, a second Escape included.
    selection_->MouseDown(At(200, 350), 1);
    selection_->MouseDragged(At(700, 700));
    selection_->MouseUp();
    selection_->Cancel();
    EXPECT_EQ(c.posted.size(), posts_.Areas().size()) << c.what;
    EXPECT_EQ(1u, cancels_.size()) << c.what;
    EXPECT_EQ(1, face_.closes) << c.what;
  }
}

// What the next window starts from: the area accepted, the area last
// posted by a window left open, or the one before when nothing changed.
TEST_F(AreaSelectionTest, TheAreaInUseIsTheLastPostedUnlessTheChoiceWasCancelled) {
  const MirrorAreaOptions earlier = {60, 90, 400, 300};
  const Sides drawn = {100, 200, 300, 500};
  EXPECT_EQ(Posted(MirrorAreaOptions()), Posted(selection_->AreaInUse()));
  Make(kVisible, kDisplay, earlier);
  EXPECT_EQ(Posted(earlier), Posted(selection_->AreaInUse()));
  Draw(drawn);
  // The window is still open here: a drawn area counts as in use from its posting, before it is
  // accepted.
  EXPECT_EQ(OnDisplay(drawn), Posted(selection_->AreaInUse()));
  selection_->MouseDown(At(200, 350), 2);  // accepted
  ASSERT_TRUE(selection_->closed());
  selection_->Cancel();  // too late: nothing is given back
  EXPECT_EQ(OnDisplay(drawn), Posted(selection_->AreaInUse()));
  // Accepting closes the window without the cancelled callback, and the late Cancel does not run
  // it either.
  EXPECT_TRUE(cancels_.empty());
}

}  // namespace
