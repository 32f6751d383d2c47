/*
 * Drives DisplayModel through mode switches, mirroring, plugging, screen pictures and the cursor,
 * with displays the tests build themselves. A change takes effect in the model's state at once,
 * while its notices wait in a queue until the test calls DispatchNotices, which hands them to the
 * registered callbacks. The fixture registers a NoticeRecorder for this, so a typical test changes
 * something, checks the state, dispatches and then compares what was recorded. Since the recorder
 * keeps adding to one list, a test that checks two changes in a row clears the list in between.
 * Pictures and the cursor are read through objects the model creates, and need no dispatch.
 */
#include "platform/display/DisplayModel.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/platform/display/NoticeRecorder.h"

namespace qvplatform {
namespace {

namespace N = DisplayNotice;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The value 0x999 used further down is none of these, which makes it the display the model does
// not know.
constexpr DisplayId kModelMain = 0x101;
constexpr DisplayId kModelSecond = 0x202;
constexpr DisplayId kThird = 0x303;

// Fills in what the tests vary and leaves the other fields at their defaults. The order of the
// modes matters: a display starts in the first one listed, so the main display of the fixture
// starts in mode 1 and the second one in mode 4.
ModelDisplay Display(DisplayId id, int32_t x, std::vector<DisplayMode> modes) {
  ModelDisplay display;
  display.id = id;
  display.x = x;
  display.modes = std::move(modes);
  return display;
}

// The main display at 1920x1080 with two smaller modes; a second one to its
// right at 1280x720.
class DisplayModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first display added becomes the main one, without a call to SetMainDisplay.
    model_.AddDisplay(Display(kModelMain, 0,
                              {DisplayModel::Mode(1, 1920, 1080), DisplayModel::Mode(2, 1280, 720),
                               DisplayModel::Mode(3, 800, 600)}));
    model_.AddDisplay(Display(kModelSecond, 1920, {DisplayModel::Mode(4, 1280, 720),
                                              DisplayModel::Mode(5, 1920, 1080)}));
    // If this fails, the test body is skipped, so no test waits for notices that nobody records.
    ASSERT_TRUE(recorder_.Attach(model_));
  }

  // Looks a mode up by its id among those of one display. An unknown id is reported with
  // ADD_FAILURE because ASSERT macros cannot be used in a function that returns a value; the test
  // then goes on with a default mode.
  DisplayMode ModeOf(DisplayId display, uint32_t id) {
    for (const DisplayMode& mode : model_.Modes(display)) {
      if (mode.id == id) return mode;
    }
    ADD_FAILURE() << "no mode " << id;
    return {};
  }

  // Runs a whole configuration with a single change in it. ConfigureMirror merely notes the wish,
  // and a bad pair shows in the result of CompleteConfiguration. Passing kNoDisplay as the master
  // ends the mirroring.
  bool Mirror(DisplayId display, DisplayId master) {
    auto configuration = model_.BeginConfiguration();
    if (!configuration) return false;
    configuration->ConfigureMirror(display, master);
    return model_.CompleteConfiguration(*configuration);
  }

  DisplayModel model_;
  NoticeRecorder recorder_;
};

TEST_F(DisplayModelTest, ListsTheMainDisplayFirst) {
  EXPECT_EQ(model_.OnlineDisplays(), (std::vector<DisplayId>{kModelMain, kModelSecond}));
  // Changing the main display reorders the list but moves nothing: the second display is still at
  // x 1920 afterwards.
  model_.SetMainDisplay(kModelSecond);
  EXPECT_EQ(model_.OnlineDisplays(), (std::vector<DisplayId>{kModelSecond, kModelMain}));
  EXPECT_EQ(model_.MainDisplay(), kModelSecond);
  EXPECT_EQ(model_.Bounds(kModelSecond), (DisplayRect{1920, 0, 1280, 720}));
  // An unknown display gets an empty rectangle rather than an error.
  EXPECT_EQ(model_.Bounds(0x999), DisplayRect{});
}

struct SwitchCase {
  const char* name;
  // The number of dispatches that pass before the one that delivers: 0 delivers in the first, 2 in
  // the third. Without a value the notice does not come at all.
  std::optional<int> noticeDelay;
  int turnOfNotice;  // 0: never within 60 turns
};

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of the
// struct. Without it a failure would print the bytes of the parameter instead of its name.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class ModelSwitchTest : public DisplayModelTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ModelSwitchTest, SwitchChangesTheModeAndItsNoticeComesWhenDue) {
  const SwitchCase& c = GetParam();
  model_.SetSwitchNoticeDelay(c.noticeDelay);
  ASSERT_TRUE(model_.SetMode(kModelMain, ModeOf(kModelMain, 2)));
  // Mode and bounds are already new here, before any dispatch. The delay holds back the notice,
  // not the switch.
  EXPECT_EQ(model_.CurrentMode(kModelMain)->id, 2u);
  EXPECT_EQ(model_.Bounds(kModelMain), (DisplayRect{0, 0, 1280, 720}));

  // Counts the dispatches until something is recorded. The limit of 60 ends the loop for the case
  // whose notice does not come.
  int turn = 0;
  while (recorder_.notices.empty() && turn < 60) {
    ++turn;
    model_.DispatchNotices(seconds(1));
  }
  if (c.turnOfNotice == 0) {
    EXPECT_TRUE(recorder_.notices.empty());
    // A dispatch that finds nothing due adds its whole timeout to the simulated wait: 60 empty
    // turns of 1 second make 60 seconds.
    EXPECT_EQ(model_.SimulatedWait(), seconds(60));
    return;
  }
  EXPECT_EQ(turn, c.turnOfNotice);
  // The desktop loses the main display's lower part: its shape changes too,
  // and the second display moves along to stay beside the main one.
  EXPECT_EQ(recorder_.notices,
            (std::vector<DisplayNoticeRecord>{{kModelMain, N::kBeginConfiguration},
                                              {kModelSecond, N::kBeginConfiguration},
                                              {kModelMain, N::kSetMode | N::kDesktopShapeChanged},
                                              {kModelSecond, N::kMoved | N::kDesktopShapeChanged}}));
  // The turn that delivers adds no wait. For ThirdTurn two empty turns come first, so 3 - 1 = 2
  // seconds; for NextTurn it is 0.
  EXPECT_EQ(model_.SimulatedWait(), seconds(c.turnOfNotice - 1));
}

INSTANTIATE_TEST_SUITE_P(Delays, ModelSwitchTest,
                         ::testing::Values(SwitchCase{"NextTurn", 0, 1},
                                           SwitchCase{"ThirdTurn", 2, 3},
                                           SwitchCase{"Never", std::nullopt, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayModelTest, TheDisplayBesideASwitchedOneStaysBesideItAndComesBack) {
  ASSERT_TRUE(model_.SetMode(kModelMain, ModeOf(kModelMain, 3)));
  // The second display's left edge follows the main one's right edge, 0 + 800. Its own size stays
  // as it was.
  EXPECT_EQ(model_.Bounds(kModelSecond), (DisplayRect{800, 0, 1280, 720}));
  ASSERT_TRUE(model_.SetMode(kModelMain, ModeOf(kModelMain, 1)));
  EXPECT_EQ(model_.Bounds(kModelSecond), (DisplayRect{1920, 0, 1280, 720}));
}

TEST_F(DisplayModelTest, SwitchFailures) {
  // The injected failure is used up by the next request, so the two refusals after it have reasons
  // of their own.
  model_.FailNextSetMode();
  EXPECT_FALSE(model_.SetMode(kModelMain, ModeOf(kModelMain, 2)));
  EXPECT_EQ(model_.CurrentMode(kModelMain)->id, 1u);
  // Mode 4 is 1280x720 like the main display's mode 2, so a match by size alone would wrongly
  // accept it.
  EXPECT_FALSE(model_.SetMode(kModelMain, ModeOf(kModelSecond, 4))) << "a mode of another display";
  EXPECT_FALSE(model_.SetMode(0x999, ModeOf(kModelMain, 2)));
  // None of the three refused requests has left a notice behind.
  EXPECT_EQ(model_.DispatchNotices(seconds(1)), 0);
  EXPECT_TRUE(model_.SetMode(kModelMain, ModeOf(kModelMain, 3))) << "the failure is for one request";
  // Refused requests count too: three failures and one success make 4.
  EXPECT_EQ(model_.SetModeRequests(), 4);
}

TEST_F(DisplayModelTest, MirroringAndBack) {
  ASSERT_TRUE(Mirror(kModelSecond, kModelMain));
  EXPECT_EQ(model_.MirrorOf(kModelSecond), kModelMain);
  EXPECT_EQ(model_.MirrorOf(kModelMain), kNoDisplay);
  EXPECT_TRUE(model_.IsInMirrorSet(kModelMain));
  EXPECT_TRUE(model_.IsInMirrorSet(kModelSecond));
  // A mirroring display takes the place of its master, so it moves from x 1920 to 0.
  EXPECT_EQ(model_.Bounds(kModelSecond).x, 0);
  // The two displays now show one picture and count as one screen, listed under the master.
  ASSERT_EQ(model_.Screens().size(), 1u);
  EXPECT_EQ(model_.Screens()[0].display, kModelMain);
  model_.DispatchNotices(milliseconds(0));
  // CompletionFlags merges the notices of a display, so this checks which flags came in total and
  // not how they were spread. A flag too many fails it as well.
  EXPECT_EQ(recorder_.CompletionFlags(kModelSecond), N::kMirror | N::kMoved | N::kDesktopShapeChanged);

  // Without this the flags of the mirroring would be merged into those of the way back.
  recorder_.notices.clear();
  ASSERT_TRUE(Mirror(kModelSecond, kNoDisplay));
  // The display returns to the place it had before, although the configuration named no position.
  EXPECT_EQ(model_.Bounds(kModelSecond), (DisplayRect{1920, 0, 1280, 720}));
  EXPECT_FALSE(model_.IsInMirrorSet(kModelMain));
  model_.DispatchNotices(milliseconds(0));
  EXPECT_EQ(recorder_.CompletionFlags(kModelSecond), N::kUnmirror | N::kMoved | N::kDesktopShapeChanged);
}

struct BadMirrorCase {
  const char* name;
  DisplayId display;
  DisplayId master;
};

void PrintTo(const BadMirrorCase& c, std::ostream* os) { *os << c.name; }

class ModelBadMirrorTest : public DisplayModelTest,
                           public ::testing::WithParamInterface<BadMirrorCase> {};

// Puts a valid change and a bad one into the same configuration, to show that one bad entry undoes
// the whole and that no notice tells of it.
TEST_P(ModelBadMirrorTest, RefusedWholeAndSilently) {
  // The third display starts where the second ends, at 1920 + 1280 = 3200.
  model_.AddDisplay(Display(kThird, 3200, {DisplayModel::Mode(6, 800, 600)}));
  // Needed by the case MasterMirrorsAnother: the second display must already mirror another one
  // when it is named as a master.
  ASSERT_TRUE(Mirror(kModelSecond, kModelMain));
  // Empties the queue, so that the count of 0 at the end speaks of the refused configuration
  // alone.
  model_.DispatchNotices(milliseconds(0));
  recorder_.notices.clear();

  auto configuration = model_.BeginConfiguration();
  configuration->ConfigureMirror(kThird, kModelMain);  // valid, but goes down with the bad one
  configuration->ConfigureMirror(GetParam().display, GetParam().master);
  EXPECT_FALSE(model_.CompleteConfiguration(*configuration));
  EXPECT_EQ(model_.MirrorOf(kThird), kNoDisplay);
  EXPECT_EQ(model_.DispatchNotices(milliseconds(0)), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelBadMirrorTest,
                         ::testing::Values(BadMirrorCase{"Itself", kModelMain, kModelMain},
                                           BadMirrorCase{"UnknownDisplay", 0x999, kModelMain},
                                           BadMirrorCase{"UnknownMaster", kModelMain, 0x999},
                                           BadMirrorCase{"MasterMirrorsAnother", kModelMain, kModelSecond}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayModelTest, BeginConfigurationFailsOnce) {
  model_.FailNextBeginConfiguration();
  EXPECT_EQ(model_.BeginConfiguration(), nullptr);
  // The failure is spent after one call. This configuration is dropped without being completed.
  EXPECT_NE(model_.BeginConfiguration(), nullptr);
}

TEST_F(DisplayModelTest, PlugAndUnplugAreNoticed) {
  // Unlike the displays the fixture adds before it attaches the recorder, this one arrives while
  // the recorder listens.
  model_.PlugDisplay(Display(kThird, 3200, {DisplayModel::Mode(6, 800, 600)}));
  model_.DispatchNotices(milliseconds(0));
  EXPECT_EQ(recorder_.CompletionFlags(kThird), N::kAdd | N::kEnabled | N::kDesktopShapeChanged);
  recorder_.notices.clear();
  model_.UnplugDisplay(kThird);
  model_.DispatchNotices(milliseconds(0));
  // Removal is reported without kDesktopShapeChanged, whereas the arrival above carries it.
  EXPECT_EQ(recorder_.CompletionFlags(kThird), N::kRemove | N::kDisabled);
  EXPECT_EQ(model_.OnlineDisplays(), (std::vector<DisplayId>{kModelMain, kModelSecond}));
}

TEST_F(DisplayModelTest, InjectedNoticesArriveAtTheirTurn) {
  model_.InjectNotice(kModelSecond, N::kBeginConfiguration, 0);
  // The last argument counts dispatches to let pass, as the switch delay does, so this notice is
  // due in the second one.
  model_.InjectNotice(kModelSecond, N::kMoved, 1);
  EXPECT_EQ(model_.DispatchNotices(seconds(1)), 1);
  EXPECT_EQ(model_.DispatchNotices(seconds(1)), 1);
  EXPECT_EQ(model_.DispatchNotices(seconds(1)), 0);
  EXPECT_EQ(recorder_.notices, (std::vector<DisplayNoticeRecord>{{kModelSecond, N::kBeginConfiguration},
                                                                {kModelSecond, N::kMoved}}));
  // The empty third dispatch counts as a turn, and it is the one that adds its second to the wait.
  EXPECT_EQ(model_.DispatchTurns(), 3);
  EXPECT_EQ(model_.SimulatedWait(), seconds(1));
}

// A callback that unregisters itself while it is being called, so the model must cope with its
// list of callbacks changing in the middle of a delivery. It keeps the result of the removal for
// the test to check afterwards.
struct RemovingCallback {
  static void OnNotice(DisplayId, uint32_t, void* userData) {
    auto* self = static_cast<RemovingCallback*>(userData);
    ++self->heard;
    // A registration is known by function and user data together, so both must be those given when
    // it was added.
    self->removed = self->model->RemoveReconfigurationCallback(OnNotice, self);
  }
  DisplayModel* model;
  int heard = 0;
  bool removed = false;
};

TEST_F(DisplayModelTest, Registrations) {
  EXPECT_FALSE(recorder_.Attach(model_)) << "the same pair twice";
  // Shares the function Record with recorder_ but has another address as user data, which makes it
  // a different registration.
  NoticeRecorder other;
  model_.FailNextCallbackRegistration();
  EXPECT_FALSE(other.Attach(model_));
  EXPECT_TRUE(other.Attach(model_));
  EXPECT_TRUE(model_.RemoveReconfigurationCallback(NoticeRecorder::Record, &other));
  EXPECT_FALSE(model_.RemoveReconfigurationCallback(NoticeRecorder::Record, &other));
  model_.FailNextCallbackRemoval();
  // The removal fails although the pair is registered, so recorder_ stays attached and still hears
  // the two notices below.
  EXPECT_FALSE(model_.RemoveReconfigurationCallback(NoticeRecorder::Record, &recorder_));

  RemovingCallback once{&model_};
  ASSERT_TRUE(model_.AddReconfigurationCallback(RemovingCallback::OnNotice, &once));
  model_.InjectNotice(kModelMain, N::kBeginConfiguration);
  model_.InjectNotice(kModelMain, N::kSetMode);
  // The result counts notices, not calls: recorder_ is called twice and the removing callback
  // once, yet it is 2.
  EXPECT_EQ(model_.DispatchNotices(milliseconds(0)), 2);
  EXPECT_EQ(once.heard, 1) << "removed during the first notice, it hears no second";
  EXPECT_TRUE(once.removed);
  EXPECT_EQ(recorder_.notices.size(), 2u);
}

struct GrabCase {
  const char* name;
  DisplayId display;
  // Relative to the display's own upper left corner, not to the desktop.
  DisplayRect area;
  int32_t originX;  // the display's place on the desktop
};

void PrintTo(const GrabCase& c, std::ostream* os) { *os << c.name; }

class ModelGrabTest : public DisplayModelTest, public ::testing::WithParamInterface<GrabCase> {};

// Each pixel of the model encodes its desktop position, so a picture taken from the wrong place or
// with shifted rows cannot pass. In CornerOfSecond, column 0 must hold the value for x = 1920 +
// 1270 = 3190.
TEST_P(ModelGrabTest, PixelsTellTheirPlace) {
  const GrabCase& c = GetParam();
  auto grabber = model_.CreateScreenGrabber();
  ScreenImage image;
  ASSERT_TRUE(grabber->Grab(c.display, c.area, image));
  ASSERT_EQ(image.width, c.area.width);
  ASSERT_EQ(image.height, c.area.height);
  // Rows may be longer than their pixels need, so the loop finds each row by rowPitch and not by
  // the width.
  ASSERT_GE(image.rowPitch, uint32_t(c.area.width) * 4);
  for (int32_t y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.pixels + size_t(y) * image.rowPitch);
    for (int32_t x = 0; x < image.width; ++x) {
      ASSERT_EQ(row[x], DisplayModel::PixelAt(c.originX + c.area.x + x, c.area.y + y))
          << "at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Areas, ModelGrabTest,
                         ::testing::Values(GrabCase{"WholeMain", kModelMain, {0, 0, 1920, 1080}, 0},
                                           GrabCase{"PartOfMain", kModelMain, {100, 50, 300, 200}, 0},
                                           GrabCase{"WholeSecond", kModelSecond, {0, 0, 1280, 720}, 1920},
                                           GrabCase{"CornerOfSecond", kModelSecond, {1270, 710, 10, 10}, 1920}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayModelTest, GrabRefusesAreasOutsideTheDisplay) {
  auto grabber = model_.CreateScreenGrabber();
  ScreenImage image;
  // Each area misses by as little as possible: 1200 + 81 is 1281, one more than the width of 1280,
  // and the next starts one pixel too far left.
  EXPECT_FALSE(grabber->Grab(kModelSecond, {1200, 0, 81, 10}, image));
  EXPECT_FALSE(grabber->Grab(kModelSecond, {-1, 0, 10, 10}, image));
  EXPECT_FALSE(grabber->Grab(kModelSecond, {0, 0, 0, 10}, image));
  EXPECT_FALSE(grabber->Grab(0x999, {0, 0, 10, 10}, image));
}

TEST(DisplayModelHighDensityTest, PointsForTheDesktopPixelsForPictures) {
  DisplayModel model;
  DisplayMode retina = DisplayModel::Mode(1, 1440, 900);
  // Twice the size in points, matching the backing scale of 2 set below. Bounds stay in points,
  // while the picture has the full 2880x1800 pixels.
  retina.pixelWidth = 2880;
  retina.pixelHeight = 1800;
  ModelDisplay display = Display(kModelMain, 0, {retina, DisplayModel::Mode(2, 1440, 900)});
  display.backingScale = 2;
  model.AddDisplay(display);
  EXPECT_EQ(model.Bounds(kModelMain), (DisplayRect{0, 0, 1440, 900}));
  EXPECT_EQ(model.Screens()[0].backingScale, 2);
  auto grabber = model.CreateScreenGrabber();
  ScreenImage image;
  ASSERT_TRUE(grabber->GrabDisplay(kModelMain, image));
  EXPECT_EQ(image.width, 2880);
  EXPECT_EQ(image.height, 1800);
}

TEST(DisplayModelCursorTest, CopiesTheCursorUntilItIsGone) {
  DisplayModel model;
  CursorImage arrow;
  arrow.width = 2;
  arrow.height = 1;
  arrow.hotX = 1;
  arrow.pixels = {0xFF000000, 0x80808080};
  model.SetCursor(arrow);
  model.SetCursorPosition(300, 200);
  auto cursor = model.CreateCursorSource();
  CursorImage image;
  ASSERT_TRUE(cursor->CurrentImage(image));
  EXPECT_EQ(image.pixels, arrow.pixels);
  EXPECT_EQ(image.hotX, 1);
  // Kept aside because the same image object is filled again below.
  const uint64_t serial = image.serial;
  arrow.pixels[0] = 0xFFFFFFFF;
  // The test sets no serial itself, so the new one must come from the model, and a reader can tell
  // by it that the picture has changed.
  model.SetCursor(arrow);
  ASSERT_TRUE(cursor->CurrentImage(image));
  EXPECT_NE(image.serial, serial);
  EXPECT_EQ(image.pixels[0], 0xFFFFFFFFu);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(cursor->Position(x, y));
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  model.SetCursorAvailable(false);
  EXPECT_FALSE(cursor->CurrentImage(image));
  EXPECT_FALSE(cursor->Position(x, y));
}

}  // namespace
}  // namespace qvplatform
