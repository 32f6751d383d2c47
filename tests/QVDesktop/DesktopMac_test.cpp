// The desktop source on the display model: which display is captured, the
// receiver-matching and size-limit switches of the main display, and the
// user's mode put back on every path.
#include "QVDesktop/DesktopMac.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "QVDesktop/MacDisplayController.h"
#include "QVDesktop/MacDisplayModeSwitcher.h"
#include "QVDesktop/MacMainDisplayModeState.h"
#include "QVDesktop/QVDesktop.h"
#include "QVDesktop/QVPushDesktop.h"
#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "tests/QVDesktop/DesktopModelFixture.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace qvdesktoptest {
namespace {

using Config = MacDesktopConfiguration;

// Every field starts at -1, so a call that reports nothing can be told from one that names a
// display at 0, 0. With `adjust` true the call may also switch the main display's mode, which is
// why many tests call this and drop the result.
QVSRect Resolution(DesktopMac& desktop, bool adjust) {
  QVSRect rect{-1, -1, -1, -1};
  desktop.GetResolution("Resolution", &rect, adjust);
  return rect;
}

// The displays online besides the main one, in the order they are listed.
enum class Others { kNone, kSecond, kSecondThenVirtual };

// One row of displays and options with the display they must lead to. A row expecting kNoDisplay
// pairs it with kUntouched, since the test checks the controller and the rectangle separately.
struct ChoiceCase {
  const char* name;
  Others others;
  bool extended;
  bool mirrorMain;
  DisplayId expected;  // kNoDisplay: nothing to capture
  QVSRect expectedRect;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class DisplayChoiceTest : public DesktopModelTest, public ::testing::WithParamInterface<ChoiceCase> {};

// The same choice is reached by two routes, the controller's target and the rectangle DesktopMac
// reports, and both are held to one row. A change to the choosing rule in one of them alone fails
// here.
TEST_P(DisplayChoiceTest, TheControllerAndTheResolutionNameTheSameDisplay) {
  const ChoiceCase& c = GetParam();
  AddMainDisplay();
  if (c.others != Others::kNone) AddSecondDisplay();
  if (c.others == Others::kSecondThenVirtual) AddVirtualMonitor();
  PostOption(Config::kExtended, QVObj(c.extended));
  PostOption(Config::kMirrorMain, QVObj(c.mirrorMain));

  MacDisplayController controller(model_);
  EXPECT_EQ(controller.GetTarget(), c.expected);
  // Init must succeed exactly when there is a target, so the rows expecting kNoDisplay require it
  // to return false.
  EXPECT_EQ(controller.Init(), c.expected != qvplatform::kNoDisplay);
  DesktopMac desktop(model_);
  const QVSRect rect = Resolution(desktop, /*adjust=*/false);
  // For a row without a display these compare against -1, which proves that GetResolution wrote
  // nothing. The y value is not compared; it is 0 in each expected display rectangle.
  EXPECT_EQ(rect.x, c.expectedRect.x);
  EXPECT_EQ(rect.width, c.expectedRect.width);
  EXPECT_EQ(rect.height, c.expectedRect.height);
}

constexpr QVSRect kMainRect{0, 0, 1920, 1080};
// The displays stand side by side: the second begins at the main one's right edge, 1920, and the
// virtual one at 1920 + 1280 = 3200. The x value alone therefore tells which display was chosen.
constexpr QVSRect kSecondRect{1920, 0, 1280, 720};
constexpr QVSRect kVirtualRect{3200, 0, 1024, 768};
// Must stay equal to the values Resolution() fills in before its call, or the rows that capture
// nothing would fail.
constexpr QVSRect kUntouched{-1, -1, -1, -1};

// Extend mode takes the virtual monitor however the displays are listed,
// and nothing while it is not on; the mirror modes ignore the mark.
INSTANTIATE_TEST_SUITE_P(
    Displays, DisplayChoiceTest,
    ::testing::Values(
        ChoiceCase{"OneDisplayMirrorMain", Others::kNone, false, true, kMain, kMainRect},
        ChoiceCase{"OneDisplayMirrorExtendIsTheMain", Others::kNone, false, false, kMain, kMainRect},
        ChoiceCase{"OneDisplayExtendedCapturesNothing", Others::kNone, true, false, qvplatform::kNoDisplay,
                   kUntouched},
        ChoiceCase{"TwoDisplaysMirrorMain", Others::kSecond, false, true, kMain, kMainRect},
        ChoiceCase{"TwoDisplaysMirrorExtend", Others::kSecond, false, false, kSecond, kSecondRect},
        ChoiceCase{"ExtendedWithoutTheVirtualMonitorNeverTakesTheUsersSecond", Others::kSecond, true, true,
                   qvplatform::kNoDisplay, kUntouched},
        ChoiceCase{"ExtendedTakesTheVirtualMonitorListedAfterTheUsersSecond", Others::kSecondThenVirtual, true,
                   false, kVirtual, kVirtualRect},
        ChoiceCase{"MirrorExtendBesideTheVirtualMonitorIsTheSecond", Others::kSecondThenVirtual, false, false,
                   kSecond, kSecondRect},
        ChoiceCase{"MirrorMainBesideTheVirtualMonitorIsTheMain", Others::kSecondThenVirtual, false, true, kMain,
                   kMainRect}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// The display is 1440 x 900 points at two pixels per point, so the reported size must be 1440 * 2
// = 2880 by 900 * 2 = 1800.
TEST_F(DesktopModelTest, OtherNamesLeaveTheRectangleAndAHighDensityScreenCountsInPixels) {
  model_->AddDisplay(Display(kMain, 0, {ScaledMode(1, 1440, 900, 2)}, 0, /*backingScale=*/2));
  DesktopMac desktop(model_);
  QVSRect rect{1, 2, 3, 4};
  // The key differs from the answered one in the case of its first letter alone, so this also pins
  // the comparison as case-sensitive: the width stays 3.
  desktop.GetResolution("resolution", &rect, false);
  EXPECT_EQ(rect.width, 3);
  rect = Resolution(desktop, false);
  EXPECT_EQ(rect.width, 2880);
  EXPECT_EQ(rect.height, 1800);
}

// `switchedTo` is the id of the mode the main display must end in. With nullopt the display must
// stay in mode 1 and no request may reach the model.
struct IndexCase {
  const char* name;
  int32_t index;
  std::optional<uint32_t> switchedTo;  // nullopt: no switch asked for
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class ReceiverIndexTest : public DesktopModelTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(ReceiverIndexTest, AutoAdjustSwitchesToTheReceiversSizeOnlyForAnIndexOfTheTable) {
  const IndexCase& c = GetParam();
  AddMainDisplay(/*current=*/1);
  PostOption(Config::kAutoAdjust, QVObj(true));
  PostOption(Config::kReceiverResolution, QVObj(c.index));
  DesktopMac desktop(model_);
  Resolution(desktop, /*adjust=*/true);
  // The count is checked besides the mode because a needless request for mode 1 would leave the id
  // unchanged and go unnoticed.
  EXPECT_EQ(model_->SetModeRequests(), c.switchedTo ? 1 : 0);
  EXPECT_EQ(MainMode()->id, c.switchedTo.value_or(1u));
}

// Indexes 1 and 15 are the ends of the accepted range, 0 and 16 the values just outside it, and 12
// lies within. An off-by-one in the range check fails at one of the four edges.
INSTANTIATE_TEST_SUITE_P(Indexes, ReceiverIndexTest,
                         ::testing::Values(IndexCase{"Index0", 0, std::nullopt}, IndexCase{"Index1", 1, 3u},
                                           IndexCase{"Index15", 15, 5u}, IndexCase{"Index16", 16, std::nullopt},
                                           IndexCase{"Index12", 12, 6u}),
                         [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

// Index 1 moves the display from mode 1 to mode 3, then index 16 is refused. Stop must still
// return to mode 1, so the refusal may not clear the remembered mode. Init is not called here: the
// restore does not depend on it.
TEST_F(DesktopModelTest, AnIndexOutsideTheTableAfterASwitchNeitherSwitchesNorLosesTheUsersMode) {
  AddMainDisplay(1);
  PostOption(Config::kAutoAdjust, QVObj(true));
  PostOption(Config::kReceiverResolution, QVObj(int32_t(1)));
  DesktopMac desktop(model_);
  Resolution(desktop, true);
  ASSERT_EQ(MainMode()->id, 3u);
  // Taken after the first switch, so that the comparison below measures the refused index alone.
  const int requests = model_->SetModeRequests();
  PostOption(Config::kReceiverResolution, QVObj(int32_t(16)));
  Resolution(desktop, true);
  EXPECT_EQ(model_->SetModeRequests(), requests);
  desktop.Stop();
  EXPECT_EQ(MainMode()->id, 1u);
}

// No receiver index is posted, so the default applies, and its size equals the current mode. As
// nothing is switched, there is nothing for Stop to put back.
TEST_F(DesktopModelTest, TheSameResolutionSwitchesNothingAndStopRestoresNothing) {
  AddMainDisplay(/*current=*/4);  // 800 x 600, the receiver's default index 11
  PostOption(Config::kAutoAdjust, QVObj(true));
  LogCapture log;
  {
    // The source ends before the log is read, so a restore made by its destructor would be caught
    // as well as one made by Stop.
    DesktopMac desktop(model_);
    Resolution(desktop, true);
    EXPECT_TRUE(desktop.Init());
    EXPECT_TRUE(desktop.Stop());
  }
  EXPECT_TRUE(log.Contains("RTD1185 resolution index = 11 - Same resolution"));
  EXPECT_FALSE(log.Contains("Restore back to original main display resolution"));
  EXPECT_EQ(model_->SetModeRequests(), 0);
}

TEST_F(DesktopModelTest, NoQualifyingModeSwitchesNothing) {
  // Only modes wider than the receiver, and a narrow one of 16 bits.
  DisplayMode narrow = DisplayModel::Mode(9, 720, 480);
  // Width does not rule this mode out, as it does the other two; the colour depth has to. Without
  // this line the test would no longer cover the depth check.
  narrow.bitsPerPixel = 16;
  model_->AddDisplay(Display(kMain, 0, {DisplayModel::Mode(1, 1920, 1080), DisplayModel::Mode(2, 1280, 720), narrow}));
  PostOption(Config::kAutoAdjust, QVObj(true));
  PostOption(Config::kReceiverResolution, QVObj(int32_t(1)));
  DesktopMac desktop(model_);
  Resolution(desktop, true);
  EXPECT_EQ(model_->SetModeRequests(), 0);
  // The state object is shared by the sources in the process. A switch wrongly marked as
  // outstanding here could make a later Stop restore a mode nobody left.
  EXPECT_FALSE(MacMainDisplayModeState::Instance().IsSwitchOutstanding());
}

struct DensityCase {
  const char* name;
  std::vector<DisplayMode> modes;  // the first is current
  std::optional<uint32_t> switchedTo;
};

void PrintTo(const DensityCase& c, std::ostream* os) { *os << c.name; }

class SizeLimitTest : public DesktopModelTest, public ::testing::WithParamInterface<DensityCase> {};

// Auto-adjust is not posted, so `adjust` being true leads to the size limit instead of the
// receiver's size.
TEST_P(SizeLimitTest, WithoutAutoAdjustALargeMainDisplayIsLimited) {
  const DensityCase& c = GetParam();
  // The scale follows from the current mode, for example 2880 / 1440 = 2. The cast keeps the
  // division from being cut to a whole number.
  const double scale = double(c.modes[0].pixelWidth) / c.modes[0].width;
  model_->AddDisplay(Display(kMain, 0, c.modes, 0, scale));
  DesktopMac desktop(model_);
  Resolution(desktop, /*adjust=*/true);
  EXPECT_EQ(MainMode()->id, c.switchedTo.value_or(c.modes[0].id));
  EXPECT_EQ(model_->SetModeRequests(), c.switchedTo ? 1 : 0);
}

// The limit is judged in pixels: 1440 x 900 at density 2 is 2880 x 1800 and too large. In the
// second row 1920 x 1200 fails on its height, so 1680 x 1050 wins over the smaller 1280 x 800. The
// last row sits exactly on the limit, which counts as within it.
INSTANTIATE_TEST_SUITE_P(
    Densities, SizeLimitTest,
    ::testing::Values(
        DensityCase{"HighDensityTakesTheLowDensityModeOfItsPointSize",
                    {ScaledMode(1, 1440, 900, 2), ScaledMode(2, 1920, 1200, 1), ScaledMode(3, 1440, 900, 1),
                     ScaledMode(4, 1680, 1050, 1)},
                    3u},
        DensityCase{"WithoutOneTheLargestModeWithin1920x1080",
                    {ScaledMode(1, 1440, 900, 2), ScaledMode(2, 1920, 1200, 1), ScaledMode(4, 1680, 1050, 1),
                     ScaledMode(5, 1280, 800, 1)},
                    4u},
        DensityCase{"ADisplayWithinTheLimitIsLeftAlone",
                    {ScaledMode(1, 1920, 1080, 1), ScaledMode(2, 1280, 720, 1)},
                    std::nullopt}),
    [](const ::testing::TestParamInfo<DensityCase>& info) { return std::string(info.param.name); });

// A missing notice costs the full wait but not the switch: the display still ends in mode 2. The
// wait is counted in dispatch turns, kWaitTurns of kTurn each, and their product may not exceed
// three seconds.
TEST_F(DesktopModelTest, ASwitchWhoseNoticeNeverComesReturnsAfterTheBoundedWait) {
  AddMainDisplay(1);
  model_->SetSwitchNoticeDelay(std::nullopt);
  PostOption(Config::kAutoAdjust, QVObj(true));
  PostOption(Config::kReceiverResolution, QVObj(int32_t(5)));
  DesktopMac desktop(model_);
  Resolution(desktop, true);
  EXPECT_EQ(model_->DispatchTurns(), MacDisplayModeSwitcher::kWaitTurns);
  EXPECT_EQ(model_->SimulatedWait(), MacDisplayModeSwitcher::kWaitTurns * MacDisplayModeSwitcher::kTurn);
  EXPECT_LE(model_->SimulatedWait(), std::chrono::seconds(3));
  EXPECT_EQ(MainMode()->id, 2u);
}

TEST_F(DesktopModelTest, TheWaitEndsWithTheSwitchNotice) {
  AddMainDisplay(1);
  model_->SetSwitchNoticeDelay(3);
  PostOption(Config::kAutoAdjust, QVObj(true));
  PostOption(Config::kReceiverResolution, QVObj(int32_t(5)));
  LogCapture log;
  DesktopMac desktop(model_);
  Resolution(desktop, true);
  // With a notice delay of 3 the wait ends at its fourth turn. The exact count shows that the
  // notice ends the wait, not the turn limit.
  EXPECT_EQ(model_->DispatchTurns(), 4);
  EXPECT_TRUE(log.Contains("Change resolution, width:1280, height:720"));
  EXPECT_TRUE(log.Contains("OnResolutionChange 00000101"));
}

// The feature reads "Resolution" with adjust from a source it deletes at
// once, then builds with a source of its own; that one puts the mode back.
TEST_F(DesktopModelTest, TheSessionsSourcePutsBackWhatTheConstructorsSourceSwitched) {
  AddMainDisplay(1);
  PostOption(Config::kAutoAdjust, QVObj(true));
  PostOption(Config::kReceiverResolution, QVObj(int32_t(1)));
  {
    // This source is never initialised, so its destructor must leave the switch in place; an
    // initialised one puts the mode back when destroyed.
    DesktopMac temporary(model_);
    Resolution(temporary, true);
  }
  EXPECT_EQ(MainMode()->id, 3u);
  LogCapture log;
  DesktopMac session(model_);
  // Read without adjust, so this source makes no switch of its own. Its Stop can restore mode 1
  // only because the user's mode is kept outside the source that switched it.
  Resolution(session, false);
  ASSERT_TRUE(session.Init());
  EXPECT_TRUE(session.Stop());
  EXPECT_EQ(MainMode()->id, 1u);
  EXPECT_TRUE(log.Contains("Restore back to original main display resolution"));
  // A second Stop must succeed without another request, since the first restore already settled
  // the switch.
  const int requests = model_->SetModeRequests();
  EXPECT_TRUE(session.Stop());
  EXPECT_EQ(model_->SetModeRequests(), requests);
}

// The display goes from mode 1 to 3 to 2. If the second switch saved the mode it found, Stop would
// return to 3 instead of the user's 1.
TEST_F(DesktopModelTest, ASecondSwitchBeforeARestoreKeepsTheUsersMode) {
  AddMainDisplay(1);
  PostOption(Config::kAutoAdjust, QVObj(true));
  PostOption(Config::kReceiverResolution, QVObj(int32_t(1)));
  DesktopMac desktop(model_);
  Resolution(desktop, true);
  PostOption(Config::kReceiverResolution, QVObj(int32_t(5)));
  Resolution(desktop, true);
  EXPECT_EQ(MainMode()->id, 2u);
  desktop.Stop();
  EXPECT_EQ(MainMode()->id, 1u);
}

// Init is what makes the destructor responsible for the restore, so a source dropped without Stop
// does not leave the display in mode 6.
TEST_F(DesktopModelTest, AnInitialisedSourceDestroyedWithoutStopPutsTheModeBack) {
  AddMainDisplay(1);
  PostOption(Config::kAutoAdjust, QVObj(true));
  PostOption(Config::kReceiverResolution, QVObj(int32_t(12)));
  {
    DesktopMac desktop(model_);
    Resolution(desktop, true);
    EXPECT_EQ(MainMode()->id, 6u);
    EXPECT_TRUE(desktop.Init());
  }
  EXPECT_EQ(MainMode()->id, 1u);
}

// A play that fails before its session (a refused login code, a failed
// build) deletes its feature: the mode the feature's first read switched
// goes back with it, for the pushed desktop and for the host's desktop. With
// nothing switched, the deletion switches nothing.
TEST_F(DesktopModelTest, AFeatureDeletedBeforeItsStopPutsTheModeBack) {
  AddMainDisplay(1);
  PostOption(Config::kAutoAdjust, QVObj(true));
  PostOption(Config::kReceiverResolution, QVObj(int32_t(5)));
  // A factory is held rather than a feature because each kind is built twice, and the building
  // itself is what switches the mode.
  struct Case {
    const char* what;
    std::function<std::unique_ptr<QVPlayerFeature>()> make;
  };
  const Case cases[] = {
      {"pushed desktop", [] { return std::make_unique<QVPushDesktop>(); }},
      {"desktop", [] { return std::make_unique<QVDesktop>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<QVPlayerFeature> feature = c.make();
    // No call is made on the feature in between: its constructor has already switched the display
    // to 1280 x 720.
    EXPECT_EQ(MainMode()->id, 2u);
    feature.reset();
    EXPECT_EQ(MainMode()->id, 1u);

    PostOption(Config::kReceiverResolution, QVObj(int32_t(9)));  // the display's own size
    feature = c.make();
    // Counted after the construction, so the comparison covers the deletion alone.
    const int requests = model_->SetModeRequests();
    feature.reset();
    EXPECT_EQ(model_->SetModeRequests(), requests);
    EXPECT_EQ(MainMode()->id, 1u);
    // Sets the index back for the next kind of feature, whose first build must again switch to
    // mode 2.
    PostOption(Config::kReceiverResolution, QVObj(int32_t(5)));
  }
}

// What process exit does: the state object's end puts the user's mode back.
TEST_F(DesktopModelTest, TheModeStateEndingPutsTheUsersModeBack) {
  AddMainDisplay(1);
  {
    // A local object stands in for the process-wide instance, so that its end can be observed
    // while the test still runs.
    MacMainDisplayModeState state;
    EXPECT_TRUE(state.SwitchMain(model_, kMain, DisplayModel::Mode(2, 1280, 720)));
    EXPECT_EQ(MainMode()->id, 2u);
  }
  EXPECT_EQ(MainMode()->id, 1u);
}

TEST_F(DesktopModelTest, ARefusedSwitchLeavesNothingToRestore) {
  AddMainDisplay(1);
  model_->FailNextSetMode();
  MacMainDisplayModeState state;
  EXPECT_FALSE(state.SwitchMain(model_, kMain, DisplayModel::Mode(2, 1280, 720)));
  EXPECT_FALSE(state.IsSwitchOutstanding());
  // No turn may pass: the wait for a notice belongs to an accepted switch, and a refused one would
  // have none to wait for.
  EXPECT_EQ(model_->DispatchTurns(), 0);
}

TEST_F(DesktopModelTest, WithoutDisplayServicesTheSourceFailsAndReportsNothing) {
  DesktopMac desktop(nullptr);
  // The capture starts after the construction, so the message must come from the calls below and
  // not from the constructor.
  LogCapture log;
  QVSRect rect{1, 2, 3, 4};
  desktop.GetResolution("Resolution", &rect, true);
  EXPECT_EQ(rect.width, 3);
  EXPECT_FALSE(desktop.Init());
  EXPECT_EQ(desktop.GetVideoFrameReader(), nullptr);
  EXPECT_TRUE(log.Contains("no display services installed"));
}

}  // namespace
}  // namespace qvdesktoptest
