/*
 * Checks two calculations on a display arrangement held as plain data: which notices lead from one
 * layout to another, and which displays must move when one is resized. Both run from tables of
 * named cases, with layouts built by one helper so that a case reads as a list of entries.
 * Expected lists are compared whole, so their order counts as much as their content. Separate
 * tests cover the enclosing desktop rectangle and a resize of an unknown display.
 */
#include "platform/display/DisplayLayout.h"

#include <gtest/gtest.h>

namespace qvplatform {
namespace {

using Entry = DisplayLayout::Entry;
namespace N = DisplayNotice;

DisplayLayout Layout(std::vector<Entry> entries, DisplayId main = 1) {
  DisplayLayout layout;
  for (const Entry& entry : entries) layout.Add(entry);
  layout.SetMain(main);
  return layout;
}

// After the id come x, y, width and height, then the mode, then the display being mirrored. The
// mode is a number of its own because it can change while the size stays, as in
// SameSizeOtherRefresh.
const Entry kMain{1, {0, 0, 1920, 1080}, 10, kNoDisplay};
const Entry kSecond{2, {1920, 0, 1280, 720}, 20, kNoDisplay};

struct LayoutCase {
  const char* name;
  DisplayLayout before;
  DisplayLayout after;
  std::vector<DisplayNoticeRecord> changes;  // the completion notices, in order
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class NoticesBetweenTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(NoticesBetweenTest, BeginNoticesThenWhatChanged) {
  const LayoutCase& c = GetParam();
  // Each changed display gets a begin notice before any completion notice. Added therefore expects
  // begin for 1, begin for 2, then both completions, and Nothing expects an empty list.
  std::vector<DisplayNoticeRecord> expected;
  for (const auto& change : c.changes) expected.push_back({change.display, N::kBeginConfiguration});
  expected.insert(expected.end(), c.changes.begin(), c.changes.end());
  EXPECT_EQ(DisplayLayout::NoticesBetween(c.before, c.after), expected);
}

// Moved carries no shape flag because 360 + 720 = 1080, so the second display stays within the
// 3200 x 1080 desktop. Unmirrored has no mode flag, as mode 10 is used before and after. A removed
// display is not told about the new shape, and a change of main is told only to the new one.
INSTANTIATE_TEST_SUITE_P(
    Changes, NoticesBetweenTest,
    ::testing::Values(
        LayoutCase{"Nothing", Layout({kMain, kSecond}), Layout({kMain, kSecond}), {}},
        // A smaller mode on the main display leaves the desktop's right part
        // to the second display alone: the desktop's shape stays.
        LayoutCase{"ModeOfMainKeepsDesktop",
                   Layout({{1, {0, 0, 1920, 1080}, 10}, {2, {1920, 0, 1280, 1080}, 20}}),
                   Layout({{1, {0, 0, 1280, 720}, 11}, {2, {1920, 0, 1280, 1080}, 20}}),
                   {{1, N::kSetMode}}},
        LayoutCase{"ModeChangesDesktop", Layout({kMain}), Layout({{1, {0, 0, 1280, 720}, 11}}),
                   {{1, N::kSetMode | N::kDesktopShapeChanged}}},
        LayoutCase{"SameSizeOtherRefresh", Layout({kMain}), Layout({{1, {0, 0, 1920, 1080}, 12}}),
                   {{1, N::kSetMode}}},
        LayoutCase{"Moved", Layout({kMain, kSecond}),
                   Layout({kMain, {2, {1920, 360, 1280, 720}, 20}}),
                   {{2, N::kMoved}}},
        LayoutCase{"Added", Layout({kMain}), Layout({kMain, kSecond}),
                   {{1, N::kDesktopShapeChanged},
                    {2, N::kAdd | N::kEnabled | N::kDesktopShapeChanged}}},
        LayoutCase{"Removed", Layout({kMain, kSecond}), Layout({kMain}),
                   {{1, N::kDesktopShapeChanged}, {2, N::kRemove | N::kDisabled}}},
        LayoutCase{"Mirrored", Layout({kMain, kSecond}),
                   Layout({kMain, {2, {0, 0, 1920, 1080}, 10, 1}}),
                   {{1, N::kDesktopShapeChanged},
                    {2, N::kMoved | N::kSetMode | N::kMirror | N::kDesktopShapeChanged}}},
        LayoutCase{"Unmirrored", Layout({kMain, {2, {0, 0, 1920, 1080}, 10, 1}}),
                   Layout({kMain, {2, {1920, 0, 1920, 1080}, 10}}),
                   {{1, N::kDesktopShapeChanged},
                    {2, N::kMoved | N::kUnmirror | N::kDesktopShapeChanged}}},
        LayoutCase{"NewMain", Layout({kMain, kSecond}, 1), Layout({kMain, kSecond}, 2),
                   {{2, N::kSetMain}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(DisplayLayoutTest, DesktopRectHoldsEveryDisplay) {
  // The left edge is -1280 and the right edge 1920, so the width is 3200. The second display
  // reaches down to 200 + 1024 = 1224, below the main one's 1080.
  EXPECT_EQ(Layout({kMain, {2, {-1280, 200, 1280, 1024}, 20}}).DesktopRect(),
            (DisplayRect{-1280, 0, 3200, 1224}));
  EXPECT_EQ(Layout({}).DesktopRect(), DisplayRect{});
}

// The expected moves hold new origins, not offsets, and leave out displays that stay.
struct ResizeCase {
  const char* name;
  std::vector<Entry> others;          // beside kMain (1920 x 1080 at the origin)
  int32_t width, height;              // kMain's new size
  std::vector<DisplayLayout::Move> moves;
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class MovesForResizeTest : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(MovesForResizeTest, DisplaysBeyondTheResizedOneFollowItsEdge) {
  const ResizeCase& c = GetParam();
  // kMain is in every layout, and its id 1 is the one resized below.
  std::vector<Entry> entries{kMain};
  entries.insert(entries.end(), c.others.begin(), c.others.end());
  const DisplayLayout layout = Layout(entries);
  EXPECT_EQ(layout.MovesForResize(1, c.width, c.height), c.moves);
}

// A display starting at or past the old right edge shifts by the change in width: 1280 - 1920 =
// -640 takes 1920 to 1280 and 3200 to 2560. The bottom edge works the same way with the height,
// where 1080 to 720 is -360. The overlapping display starts at x 1000, short of the old edge at
// 1920, and the height is unchanged, so it stays.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MovesForResizeTest,
    ::testing::Values(
        ResizeCase{"RightNeighbourFollowsAShrink", {kSecond}, 1280, 720, {{2, 1280, 0}}},
        ResizeCase{"RightNeighbourFollowsAGrowth", {kSecond}, 2560, 1440, {{2, 2560, 0}}},
        ResizeCase{"BelowFollowsTheHeight", {{2, {0, 1080, 1280, 720}, 20}}, 1280, 720, {{2, 0, 720}}},
        ResizeCase{"BeyondBothEdgesFollowsBoth", {{2, {1920, 1080, 800, 600}, 20}}, 1280, 720,
                   {{2, 1280, 720}}},
        // A row of three: the far one keeps its place beside the middle one.
        ResizeCase{"ARowMovesTogether",
                   {kSecond, {3, {3200, 0, 800, 600}, 30}}, 1280, 720, {{2, 1280, 0}, {3, 2560, 0}}},
        ResizeCase{"AMirrorStaysOnItsMaster", {{2, {0, 0, 1920, 1080}, 10, 1}}, 1280, 720, {}},
        ResizeCase{"OverlappingTheOldEdgeStays", {{2, {1000, 1080, 1280, 720}, 20}}, 1280, 1080, {}},
        ResizeCase{"TheSameSizeMovesNothing", {kSecond}, 1920, 1080, {}}),
    [](const ::testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.name); });

TEST(DisplayLayoutTest, AnUnknownDisplayMovesNothing) {
  // No display has id 7, so there is no old edge to measure from.
  EXPECT_TRUE(Layout({kMain, kSecond}).MovesForResize(7, 800, 600).empty());
}

}  // namespace
}  // namespace qvplatform
