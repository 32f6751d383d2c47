/*
 * Checks how DisplayModeController turns menu choices, stored settings and screen changes into
 * option postings, menu changes and calls to the virtual display driver. Postings and the showing
 * and hiding of menu items go into one shared journal, so tests compare their order as well as
 * their content; driver calls have a list of their own. The fixture allows extend mode and
 * automatic adjustment, opens the driver connection and then clears both records, so a test sees
 * what its own actions cause. A derived fixture adds a desktop that the display model and the
 * screen list describe alike.
 */
#include "app/core/DisplayModeController.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/bridges/NotificationTranslatorApple.h"
#include "common/NotificationManager.h"
#include "platform/display/DisplayModel.h"
#include "platform/vdd/SimulatedVirtualDisplayDriver.h"
#include "tests/app/core/FakeScreenList.h"
#include "tests/app/core/RecordingViews.h"

namespace qvplatform {
// GoogleTest finds this through the argument's namespace, so it has to stay in qvplatform. A
// failed comparison of bounds then reads like 1920x1080+0+0.
void PrintTo(const DisplayRect& r, std::ostream* out) {
  *out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}
}  // namespace qvplatform

namespace {

using Calls = std::vector<std::string>;
using qvplatform::DisplayModel;
using qvplatform::ModelDisplay;

const char* const kOptions[] = {"QV_Desktop_Extended", "QV_Desktop_MirrorMain",
                                "QV_Desktop_Auto_Adjust", "QV_Desktop_MirrorArea"};
// These strings are compared literally with the simulated driver's call list, so a change in how
// it writes its calls has to be made here too.
const char kFind[] = "find com_Zorvak_driver_ZorvakVDD";
const char kQuery[] = "call 2";
const char kPlug[] = "call 0 6";
const char kUnplug[] = "call 1";

std::string Show(MenuItem item) { return "main: menu show " + std::to_string(static_cast<int>(item)); }
std::string Hide(MenuItem item) { return "main: menu hide " + std::to_string(static_cast<int>(item)); }
std::string Post(const std::string& option, bool value) {
  return "post " + option + (value ? " true" : " false");
}

// Records the display options as the capture side receives them.
class OptionRecorder : public QVNotification {
 public:
  OptionRecorder(NotificationManager* center, Journal* journal) : center_(center), journal_(journal) {
    for (const char* name : kOptions) center_->AddNotification(name, this);
  }
  // Takes this object off the center's lists, so the center has to be alive still; the fixture
  // declares center_ before options_ for that.
  ~OptionRecorder() override {
    for (const char* name : kOptions) center_->RemoveNotification(name, this);
  }
  void OnNotification(const std::string& name, QVObjMap& data) override {
    journal_->push_back("post " + name + " " + data["VALUE"].ToString());
  }

 private:
  NotificationManager* center_;
  Journal* journal_;
};

// Members are destroyed from the last to the first, so controller_ goes while the driver, the
// window and the journal it reaches are still there. This matters because its destructor can call
// the driver.
class DisplayModeControllerTest : public ::testing::Test {
 protected:
  DisplayModeControllerTest() {
    DisplayModeController::Services services;
    services.main_window = &main_window_;
    services.notifications = &translator_;
    services.driver = &driver_;
    services.displays = &displays_;
    services.screens = &screens_;
    // Keeps the frame instead of opening a window, so opened_ tells how often and on which screen
    // an area would be chosen.
    services.open_area_selection = [this](const ScreenFrame& frame) { opened_.push_back(frame); };
    controller_ = std::make_unique<DisplayModeController>(services);
    controller_->SetAllowed(true, true);
    controller_->MakeConnectionToVDD();
    Forget();
  }

  // Clears the records and no state: the driver keeps its monitor and the controller its mode, so
  // one action can be set up and forgotten before the one under test.
  void Forget() {
    journal_.clear();
    driver_.ClearCalls();
  }
  void SetTwoScreens() { screens_.frames = {{0, 0, 1920, 1080}, {1920, 0, 1280, 720}}; }

  Journal journal_;
  NotificationManager center_;
  NotificationTranslatorApple translator_{&center_};
  OptionRecorder options_{&center_, &journal_};
  RecordingMainWindow main_window_{&journal_};
  // Nothing in the fixture links the driver to displays_: plugging changes driver_.plugged() but
  // adds no display to the model, so tests place displays there themselves.
  qvplatform::SimulatedVirtualDisplayDriver driver_;
  DisplayModel displays_;
  FakeScreenList screens_;
  std::vector<ScreenFrame> opened_;
  std::unique_ptr<DisplayModeController> controller_;
};

// The menu change comes before both postings, and the postings go out even when extend mode is not
// allowed; that permission governs the driver calls alone. A plug or unplug follows a state query
// and is left out if the monitor is already in the wanted state. The controller is kept from row
// to row, so a mode has to give its full result whatever mode came before.
TEST_F(DisplayModeControllerTest, EachModePostsBothOptionsAndTouchesTheDriverOnlyWhenAllowed) {
  struct Case {
    const char* what;
    bool allow_extend;
    bool allow_auto_adjust;
    bool plugged_before;
    void (DisplayModeController::*action)();
    Journal journal;
    Calls calls;
    bool plugged_after;
  };
  const std::string E = "QV_Desktop_Extended", M = "QV_Desktop_MirrorMain";
  const MenuItem A = MenuItem::kAutoAdjust;
  // Extend mode posts E true and M false, mirror main the reverse, and mirror extend posts both as
  // false. Without permission for automatic adjustment the menu is left alone, hence a journal of
  // two entries in that row.
  const Case cases[] = {
      {"extend plugs", true, true, false, &DisplayModeController::SetExtendMode,
       {Hide(A), Post(E, true), Post(M, false)}, {kQuery, kPlug}, true},
      {"extend, monitor already plugged", true, true, true, &DisplayModeController::SetExtendMode,
       {Hide(A), Post(E, true), Post(M, false)}, {kQuery}, true},
      {"extend not allowed", false, true, false, &DisplayModeController::SetExtendMode,
       {Hide(A), Post(E, true), Post(M, false)}, {}, false},
      {"extend, auto adjust not allowed", true, false, false, &DisplayModeController::SetExtendMode,
       {Post(E, true), Post(M, false)}, {kQuery, kPlug}, true},
      {"mirror main unplugs", true, true, true, &DisplayModeController::SetMirrorMain,
       {Show(A), Post(E, false), Post(M, true)}, {kQuery, kUnplug}, false},
      {"mirror main, nothing plugged", true, true, false, &DisplayModeController::SetMirrorMain,
       {Show(A), Post(E, false), Post(M, true)}, {kQuery}, false},
      {"mirror main not allowed", false, true, true, &DisplayModeController::SetMirrorMain,
       {Show(A), Post(E, false), Post(M, true)}, {}, true},
      {"mirror extend unplugs", true, true, true, &DisplayModeController::SetMirrorExtend,
       {Hide(A), Post(E, false), Post(M, false)}, {kQuery, kUnplug}, false},
      {"mirror extend not allowed", false, true, true, &DisplayModeController::SetMirrorExtend,
       {Hide(A), Post(E, false), Post(M, false)}, {}, true},
  };
  for (const Case& c : cases) {
    controller_->SetAllowed(c.allow_extend, c.allow_auto_adjust);
    driver_.SetPlugged(c.plugged_before);
    Forget();
    (controller_.get()->*c.action)();
    EXPECT_EQ(c.journal, journal_) << c.what;
    EXPECT_EQ(c.calls, driver_.calls()) << c.what;
    EXPECT_EQ(c.plugged_after, driver_.plugged()) << c.what;
  }
}

TEST_F(DisplayModeControllerTest, TheModeFlagsFollowTheActions) {
  controller_->SetExtendMode();
  EXPECT_TRUE(controller_->IsExtend());
  EXPECT_FALSE(controller_->IsMirrorMain());
  controller_->SetMirrorExtend();
  EXPECT_FALSE(controller_->IsExtend());
  EXPECT_FALSE(controller_->IsMirrorMain());
  controller_->SetMirrorMain();
  EXPECT_FALSE(controller_->IsExtend());
  EXPECT_TRUE(controller_->GetMirrorMain());
}

TEST_F(DisplayModeControllerTest, PlugTwiceInARowPlugsOnce) {
  controller_->PlugMonitor();
  controller_->PlugMonitor();
  EXPECT_EQ((Calls{kQuery, kPlug, kQuery}), driver_.calls());
  EXPECT_TRUE(driver_.plugged());
}

// Counting an unknown state as plugged keeps PlugMonitor from adding a monitor after a failed
// query. The second half sets the monitor plugged and checks that UnPlugMonitor still removes it.
TEST_F(DisplayModeControllerTest, AStateQueryThatFailsOtherwiseCountsAsPlugged) {
  driver_.FailStateQuery(qvplatform::kDriverError);
  controller_->PlugMonitor();
  EXPECT_EQ((Calls{kQuery}), driver_.calls());
  Forget();
  driver_.SetPlugged(true);
  controller_->UnPlugMonitor();
  EXPECT_EQ((Calls{kQuery, kUnplug}), driver_.calls());
  EXPECT_FALSE(driver_.plugged());
}

// A failed find stops before the open, and a refused open is followed by no close. The expected
// lists hold the connection attempt alone, so two mode changes and a Shutdown must add nothing to
// them.
TEST_F(DisplayModeControllerTest, WithoutACardOrAnOpenConnectionTheDriverIsNeverCalledAgain) {
  struct Case {
    const char* what;
    std::function<void(qvplatform::SimulatedVirtualDisplayDriver&)> set_up;
    Calls connect_calls;
  };
  const Case cases[] = {
      {"no card", [](auto& d) { d.SetCardPresent(false); }, {kFind}},
      {"open refused", [](auto& d) { d.FailOpen(qvplatform::kDriverError); }, {kFind, "open 1 0"}},
  };
  for (const Case& c : cases) {
    // Each row needs its own driver and controller, since the fixture's are already connected. The
    // driver is declared first and so outlives the controller that points to it.
    qvplatform::SimulatedVirtualDisplayDriver driver;
    c.set_up(driver);
    DisplayModeController::Services services;
    services.main_window = &main_window_;
    services.notifications = &translator_;
    services.driver = &driver;
    services.screens = &screens_;
    DisplayModeController controller(services);
    controller.SetAllowed(true, true);
    controller.MakeConnectionToVDD();
    EXPECT_FALSE(controller.IsConnected()) << c.what;
    journal_.clear();
    controller.SetExtendMode();
    controller.SetMirrorMain();
    controller.Shutdown();
    EXPECT_EQ(c.connect_calls, driver.calls()) << c.what;
    EXPECT_FALSE(driver.plugged()) << c.what;
    // Extend mode gives a menu change and two postings, and mirror main gives as many: 3 + 3 = 6,
    // with none from Shutdown.
    EXPECT_EQ(6u, journal_.size()) << c.what;  // the modes still post and show their items
  }
}

// The unplug has to come before the close, as it goes through the open connection.
TEST_F(DisplayModeControllerTest, ExitUnplugsWhatThisRunPluggedAndClosesTheConnection) {
  controller_->SetExtendMode();
  Forget();
  controller_->Shutdown();
  EXPECT_EQ((Calls{kQuery, kUnplug, "close 1"}), driver_.calls());
  EXPECT_FALSE(driver_.plugged());
  EXPECT_FALSE(controller_->IsConnected());
  Forget();
  controller_.reset();  // the destructor does not do it again
  EXPECT_TRUE(driver_.calls().empty());
}

// What counts is who plugged the monitor, and the controller remembers that itself: the list holds
// just the close, without even a state query. Extend mode found the monitor already plugged, so it
// did not become this run's to remove.
TEST_F(DisplayModeControllerTest, ExitLeavesAMonitorThisRunDidNotPlug) {
  driver_.SetPlugged(true);
  controller_->SetExtendMode();  // finds it plugged
  controller_->SetMirrorMain();  // unplugs it
  driver_.SetPlugged(true);      // somebody else plugs it again
  Forget();
  controller_.reset();
  EXPECT_EQ((Calls{"close 1"}), driver_.calls());
  EXPECT_TRUE(driver_.plugged());
}

// The mirror extend item needs a second screen and is hidden in extend mode whatever the count.
// With one screen, mirror extend has no screen to capture, so the controller falls back to mirror
// main, and that fallback is the one row that unplugs.
TEST_F(DisplayModeControllerTest, CheckMonitorsWithOneAndTwoScreensInEachMode) {
  struct Case {
    const char* what;
    int screens;
    void (DisplayModeController::*mode)();
    Journal journal;
    Calls calls;
    bool mirror_main_after;
  };
  const std::string E = "QV_Desktop_Extended", M = "QV_Desktop_MirrorMain";
  const MenuItem X = MenuItem::kMirrorExtend;
  const Case cases[] = {
      {"two, mirror main", 2, &DisplayModeController::SetMirrorMain, {Show(X)}, {}, true},
      {"two, mirror extend", 2, &DisplayModeController::SetMirrorExtend, {Show(X)}, {}, false},
      {"two, extend", 2, &DisplayModeController::SetExtendMode, {Hide(X)}, {}, false},
      {"one, mirror main", 1, &DisplayModeController::SetMirrorMain, {Hide(X)}, {}, true},
      {"one, extend", 1, &DisplayModeController::SetExtendMode, {Hide(X)}, {}, false},
      {"one, mirror extend: back to mirror main", 1, &DisplayModeController::SetMirrorExtend,
       {Show(MenuItem::kAutoAdjust), Post(E, false), Post(M, true), Hide(X)},
       {kQuery, kUnplug}, true},
  };
  for (const Case& c : cases) {
    (controller_.get()->*c.mode)();
    // Set after the mode, which may itself have plugged or unplugged. With the monitor plugged in
    // every row, a needless unplug would show in the calls.
    driver_.SetPlugged(true);
    if (c.screens == 2) {
      SetTwoScreens();
    } else {
      screens_.frames = {{0, 0, 1920, 1080}};
    }
    Forget();
    controller_->ScreenParametersChanged();
    EXPECT_EQ(c.journal, journal_) << c.what;
    EXPECT_EQ(c.calls, driver_.calls()) << c.what;
    EXPECT_EQ(c.mirror_main_after, controller_->IsMirrorMain()) << c.what;
  }
}

// SetMirrorArea is a toggle, and EscZoomIn ends area mode too. The frame handed on is the main
// screen's at first and the second screen's after mirror extend.
TEST_F(DisplayModeControllerTest, AreaModeOpensOnTheMirroredScreenAndEscapeLeavesIt) {
  const std::string A = "QV_Desktop_MirrorArea";
  SetTwoScreens();
  controller_->SetMirrorArea();
  EXPECT_TRUE(controller_->IsMirrorSpecificArea());
  EXPECT_TRUE(main_window_.marked[MenuItem::kZoomIn]);
  EXPECT_TRUE(main_window_.marked[MenuItem::kMirrorSpecificArea]);
  ASSERT_EQ(1u, opened_.size());
  // Width tells the screens apart here, 1920 against 1280; further down x does the same, 0 against
  // 1920.
  EXPECT_EQ(1920, opened_[0].width);  // the main screen
  controller_->EscZoomIn();
  EXPECT_FALSE(controller_->IsMirrorSpecificArea());
  EXPECT_FALSE(main_window_.marked[MenuItem::kZoomIn]);
  EXPECT_FALSE(main_window_.marked[MenuItem::kMirrorSpecificArea]);
  EXPECT_EQ((Journal{Post(A, true), Post(A, false)}), journal_);

  Forget();
  controller_->EscZoomIn();  // outside area mode: nothing
  EXPECT_TRUE(journal_.empty());

  controller_->SetMirrorExtend();
  Forget();
  controller_->SetMirrorArea();
  ASSERT_EQ(2u, opened_.size());
  EXPECT_EQ(1920, opened_[1].x);  // the second screen
  controller_->SetMirrorArea();   // the item again: off
  EXPECT_FALSE(main_window_.marked[MenuItem::kZoomIn]);
  EXPECT_EQ((Journal{Post(A, true), Post(A, false)}), journal_);
}

TEST_F(DisplayModeControllerTest, AreaModeWithoutTheSecondScreenOpensNothingButStillPosts) {
  controller_->SetMirrorExtend();
  Forget();
  controller_->SetMirrorArea();
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ((Journal{Post("QV_Desktop_MirrorArea", true)}), journal_);
}

// The ways out of area mode differ in what they undo. BackToMirror hides its own item and leaves
// both marks, while LeaveAreaMode removes the marks and hides nothing.
TEST_F(DisplayModeControllerTest, BackToMirrorLeavesTheAreaItemsMarked) {
  controller_->SetMirrorArea();
  Forget();
  controller_->BackToMirror();
  EXPECT_FALSE(controller_->IsMirrorSpecificArea());
  EXPECT_TRUE(main_window_.marked[MenuItem::kZoomIn]);
  EXPECT_TRUE(main_window_.marked[MenuItem::kMirrorSpecificArea]);
  EXPECT_EQ((Journal{Post("QV_Desktop_MirrorArea", false), Hide(MenuItem::kBackToMirror)}),
            journal_);
  // A stop removes them.
  controller_->SetMirrorArea();
  Forget();
  controller_->LeaveAreaMode();
  EXPECT_FALSE(controller_->IsMirrorSpecificArea());
  EXPECT_FALSE(main_window_.marked[MenuItem::kZoomIn]);
  EXPECT_FALSE(main_window_.marked[MenuItem::kMirrorSpecificArea]);
  EXPECT_EQ((Journal{Post("QV_Desktop_MirrorArea", false)}), journal_);
}

// Mirror modes get two marks, the group's and the screen's, while extend mode has one. Of the two
// pairs, auto save comes from the argument and automatic adjustment from the controller's own
// state, which is why the loop sets that state through AutoAdjOn or AutoAdjOff first.
TEST_F(DisplayModeControllerTest, SetIndicatorMarksTheModeAndOneOfEachPair) {
  using M = MenuItem;
  struct Case {
    const char* what;
    void (DisplayModeController::*mode)();
    bool auto_save;
    bool auto_adjust;
    std::set<MenuItem> marked;
  };
  const Case cases[] = {
      {"extend", &DisplayModeController::SetExtendMode, false, false,
       {M::kExtendMode, M::kAutoSaveOff, M::kAutoAdjOff}},
      {"mirror main", &DisplayModeController::SetMirrorMain, true, false,
       {M::kMirrorMode, M::kMirrorMain, M::kAutoSaveOn, M::kAutoAdjOff}},
      {"mirror extend", &DisplayModeController::SetMirrorExtend, false, true,
       {M::kMirrorMode, M::kMirrorExtend, M::kAutoSaveOff, M::kAutoAdjOn}},
  };
  const MenuItem items[] = {M::kExtendMode, M::kMirrorMode, M::kMirrorMain, M::kMirrorExtend,
                            M::kAutoSaveOn, M::kAutoSaveOff, M::kAutoAdjOn, M::kAutoAdjOff};
  for (const Case& c : cases) {
    (controller_.get()->*c.mode)();
    if (c.auto_adjust) {
      controller_->AutoAdjOn();
    } else {
      controller_->AutoAdjOff();
    }
    // Starts with every item marked, so a mark that should go must really be removed by
    // SetIndicator. It follows the On and Off calls because those change marks as well.
    for (MenuItem item : items) main_window_.marked[item] = true;
    controller_->SetIndicator(c.auto_save);
    std::set<MenuItem> marked;
    for (MenuItem item : items) {
      if (main_window_.marked[item]) marked.insert(item);
    }
    EXPECT_EQ(c.marked, marked) << c.what;
  }
}

// However automatic adjustment was chosen (the feature set at launch, the
// switch, the On and Off items, the stored setting), the switch's title
// and mark and the pair's marks say the same; the user's choices and the
// stored setting are posted.
TEST_F(DisplayModeControllerTest, EveryAutoAdjustItemShowsTheChoiceHoweverItWasMade) {
  const std::string A = "QV_Desktop_Auto_Adjust";
  struct Step {
    const char* what;
    std::function<void()> choose;
    bool on;
    Journal posted;
  };
  // The steps run in order on one controller, and each wants the opposite of the one before: on,
  // off, on, off, on, off. A step that changed nothing would fail. The feature set posts nothing,
  // while the stored setting posts its mode as well.
  const Step steps[] = {
      {"the feature set", [&] { controller_->SetAutoAdjust(true); }, true, {}},
      {"the switch", [&] { controller_->SwitchAutoAdjust(); }, false, {Post(A, false)}},
      {"Auto Adjust On", [&] { controller_->AutoAdjOn(); }, true, {Post(A, true)}},
      {"Auto Adjust Off", [&] { controller_->AutoAdjOff(); }, false, {Post(A, false)}},
      {"the stored setting", [&] { controller_->ApplyStored(true, false, true); }, true,
       {Post(A, true), Post("QV_Desktop_Extended", false), Post("QV_Desktop_MirrorMain", true)}},
      {"the switch again", [&] { controller_->SwitchAutoAdjust(); }, false, {Post(A, false)}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    main_window_.titles.clear();
    main_window_.marked.clear();
    Forget();
    step.choose();
    EXPECT_EQ(step.on, controller_->IsAutoAdjust());
    EXPECT_EQ(step.on ? "Auto Adj. Res. ON" : "Auto Adj. Res. OFF",
              main_window_.titles[MenuItem::kAutoAdjust]);
    EXPECT_EQ(step.on, main_window_.marked[MenuItem::kAutoAdjust]);
    EXPECT_EQ(step.on, main_window_.marked[MenuItem::kAutoAdjOn]);
    EXPECT_EQ(!step.on, main_window_.marked[MenuItem::kAutoAdjOff]);
    EXPECT_EQ(step.posted, journal_);
  }
}

// ApplyStored takes automatic adjustment, extend and mirror main, in that order. Stored extend
// without permission turns into mirror main: both postings are the reverse of the stored pair, and
// the driver is not even queried.
TEST_F(DisplayModeControllerTest, AStoredExtendModeUnlocksNothingTheFeatureSetForbids) {
  controller_->SetAllowed(false, true);
  controller_->ApplyStored(true, true, false);
  EXPECT_EQ((Journal{Post("QV_Desktop_Auto_Adjust", true), Post("QV_Desktop_Extended", false),
                     Post("QV_Desktop_MirrorMain", true)}),
            journal_);
  EXPECT_TRUE(driver_.calls().empty());
  EXPECT_FALSE(controller_->IsExtend());
  EXPECT_TRUE(controller_->IsMirrorMain());
}

// Here the item is hidden after the postings, whereas SetExtendMode hides it before them; the
// journal comparison depends on that order.
TEST_F(DisplayModeControllerTest, StoredExtendModeIsPostedAndPlugs) {
  controller_->ApplyStored(true, true, false);
  EXPECT_EQ((Journal{Post("QV_Desktop_Auto_Adjust", true), Post("QV_Desktop_Extended", true),
                     Post("QV_Desktop_MirrorMain", false), Hide(MenuItem::kAutoAdjust)}),
            journal_);
  EXPECT_EQ((Calls{kQuery, kPlug}), driver_.calls());
  EXPECT_TRUE(driver_.plugged());
  EXPECT_TRUE(controller_->IsAutoAdjust());
  EXPECT_TRUE(controller_->IsExtend());
}

// The whole captured screen counts, wherever the desktop's panels take
// part of it.
TEST_F(DisplayModeControllerTest, AspectRatioOfTheCapturedScreen) {
  struct Case {
    const char* what;
    void (DisplayModeController::*mode)();
    std::vector<ScreenFrame> visible;
    std::vector<ScreenFrame> whole;
    int expected;
  };
  // The results are 2 for 4:3, 3 for 16:10 and 4 for 16:9 or close to it: 1366 / 768 is about
  // 1.779 against 1.778. The panel rows show why the visible part will not do: 1280 x 773 is about
  // 1.66, while the whole 1280 x 800 is 1.6.
  const Case cases[] = {
      {"main 1024x768", &DisplayModeController::SetMirrorMain, {{0, 0, 1024, 768}}, {}, 2},
      {"main 1024x768 above a panel", &DisplayModeController::SetMirrorMain, {{0, 0, 1024, 740}},
       {{0, 0, 1024, 768}}, 2},
      {"main 1280x800 below a panel", &DisplayModeController::SetMirrorMain, {{0, 27, 1280, 773}},
       {{0, 0, 1280, 800}}, 3},
      {"main 1280x800 above a panel", &DisplayModeController::SetMirrorMain, {{0, 0, 1280, 773}},
       {{0, 0, 1280, 800}}, 3},
      {"main 1366x768", &DisplayModeController::SetMirrorMain, {{0, 0, 1366, 768}}, {}, 4},
      {"second 1920x1200", &DisplayModeController::SetMirrorExtend,
       {{0, 0, 1024, 768}, {1024, 0, 1920, 1200}}, {}, 3},
      {"second 1920x1080 beside a panel", &DisplayModeController::SetMirrorExtend,
       {{0, 0, 1024, 768}, {1088, 0, 1856, 1080}}, {{0, 0, 1024, 768}, {1024, 0, 1920, 1080}}, 4},
  };
  for (const Case& c : cases) {
    (controller_.get()->*c.mode)();
    screens_.frames = c.visible;
    screens_.whole = c.whole;
    EXPECT_EQ(c.expected, controller_->GetTxAspectRatio()) << c.what;
  }
}

// The main display, a monitor of the user's listed next and the virtual
// monitor the driver plugged listed last, as the display model and the
// desktop's screens both see them. A display that mirrors another sits
// where its master does and is no screen of its own.
class DisplayModeControllerDesktopTest : public DisplayModeControllerTest {
 protected:
  static constexpr qvplatform::DisplayId kMain = 1, kUsers = 2, kVirtual = 3;
  static constexpr qvplatform::DisplayId kNone = qvplatform::kNoDisplay;
  static constexpr ScreenFrame kMainFrame = {0, 0, 1920, 1080};
  static constexpr ScreenFrame kUsersFrame = {1920, 0, 1024, 768};     // 4:3
  // The screens stand side by side: the main one ends at 1920, where the user's begins, and that
  // one ends at 1920 + 1024 = 2944, where the virtual one begins.
  static constexpr ScreenFrame kVirtualFrame = {2944, 0, 1920, 1080};  // 16:9

  struct Placed {
    qvplatform::DisplayId id;
    ScreenFrame frame;
    qvplatform::DisplayId mirror_of = kNone;
  };

  // Replaces the desktop by the main display and `others`, in that order.
  void SetDesktop(const std::vector<Placed>& others) {
    // Takes off the displays of the previous case, the main one included, so the same ids can be
    // added again.
    for (qvplatform::DisplayId id : displays_.OnlineDisplays()) displays_.UnplugDisplay(id);
    screens_.frames.clear();
    screens_.whole.clear();
    Add({kMain, kMainFrame});
    for (const Placed& placed : others) Add(placed);
  }

  qvplatform::DisplayRect BoundsOf(qvplatform::DisplayId id) { return displays_.Bounds(id); }

 private:
  // Adds a display to the model and, unless it mirrors another, a screen to the list. A mirroring
  // display is put at the main display's origin and keeps its own size as its mode, so this helper
  // suits mirrors of kMain and no other.
  void Add(const Placed& placed) {
    ModelDisplay display;
    display.id = placed.id;
    display.mirrorOf = placed.mirror_of;
    display.virtualMonitor = placed.id == kVirtual;
    const ScreenFrame at = placed.mirror_of == kNone ? placed.frame : kMainFrame;
    display.x = at.x;
    display.y = at.y;
    display.modes = {DisplayModel::Mode(placed.id, placed.frame.width, placed.frame.height)};
    displays_.AddDisplay(display);
    if (placed.mirror_of == kNone) screens_.frames.push_back(at);
  }
};

// Before a play in extend mode only the virtual monitor leaves its mirror
// set; the user's monitor, listed before it, keeps the layout the user gave
// it. Without the virtual monitor nothing is touched.
TEST_F(DisplayModeControllerDesktopTest, APlayInExtendModeEndsOnlyTheVirtualMonitorsMirroring) {
  struct Case {
    const char* what;
    std::vector<Placed> others;
    qvplatform::DisplayId users_mirror_after;
    qvplatform::DisplayId virtual_mirror_after;
  };
  // The user's monitor is others[0] in each row, which the loop relies on. The last row has no
  // virtual monitor, and MirrorOf is expected to give kNone for it.
  const Case cases[] = {
      {"the user's monitor mirrors the main one",
       {{kUsers, kUsersFrame, kMain}, {kVirtual, kVirtualFrame}}, kMain, kNone},
      {"the virtual monitor mirrors the main one",
       {{kUsers, kUsersFrame}, {kVirtual, kVirtualFrame, kMain}}, kNone, kNone},
      {"both mirror the main one",
       {{kUsers, kUsersFrame, kMain}, {kVirtual, kVirtualFrame, kMain}}, kMain, kNone},
      {"the virtual monitor is not on", {{kUsers, kUsersFrame, kMain}}, kMain, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDesktop(c.others);
    const qvplatform::DisplayRect users_before = BoundsOf(kUsers);
    controller_->SetMirrorMain();
    controller_->PrepareExtendForPlay();  // not extend mode: nothing
    EXPECT_EQ(c.others[0].mirror_of, displays_.MirrorOf(kUsers));
    controller_->SetExtendMode();
    controller_->PrepareExtendForPlay();
    EXPECT_EQ(c.users_mirror_after, displays_.MirrorOf(kUsers));
    EXPECT_EQ(c.virtual_mirror_after, displays_.MirrorOf(kVirtual));
    EXPECT_EQ(users_before, BoundsOf(kUsers));
    controller_->SetMonitorToExtend();  // again, by itself: the same
    EXPECT_EQ(c.users_mirror_after, displays_.MirrorOf(kUsers));
    EXPECT_EQ(users_before, BoundsOf(kUsers));
  }
}

// The failure is armed after the mode is set, so that it meets the configuration begun by
// PrepareExtendForPlay. The virtual monitor then still mirrors the main one.
TEST_F(DisplayModeControllerDesktopTest, AFailedConfigurationLeavesTheDisplaysAsTheyAre) {
  SetDesktop({{kUsers, kUsersFrame}, {kVirtual, kVirtualFrame, kMain}});
  controller_->SetExtendMode();
  displays_.FailNextBeginConfiguration();
  controller_->PrepareExtendForPlay();
  EXPECT_EQ(kMain, displays_.MirrorOf(kVirtual));
}

// The receiver is told the virtual monitor's shape, never that of the
// user's monitor listed before it; the mirror modes keep their screens.
TEST_F(DisplayModeControllerDesktopTest, TheAspectRatioIsTheCapturedDisplaysBesideTheUsersMonitor) {
  struct Case {
    const char* what;
    void (DisplayModeController::*mode)();
    ScreenFrame virtual_frame;
    int expected;
  };
  // Taking the second screen in extend mode would give the user's 1024 x 768, which is 2. The
  // first two rows expect 4 and 3 instead, from 1920 x 1080 and 1280 x 800, so the virtual monitor
  // must be told apart from other screens.
  const Case cases[] = {
      {"extend: the virtual monitor's 16:9", &DisplayModeController::SetExtendMode, kVirtualFrame, 4},
      {"extend: the virtual monitor's 16:10", &DisplayModeController::SetExtendMode, {2944, 0, 1280, 800}, 3},
      {"mirror extend: the user's 4:3", &DisplayModeController::SetMirrorExtend, kVirtualFrame, 2},
      {"mirror main: the main display's 16:9", &DisplayModeController::SetMirrorMain, kVirtualFrame, 4},
  };
  for (const Case& c : cases) {
    SetDesktop({{kUsers, kUsersFrame}, {kVirtual, c.virtual_frame}});
    (controller_.get()->*c.mode)();
    EXPECT_EQ(c.expected, controller_->GetTxAspectRatio()) << c.what;
  }
}

// In extend mode the area is chosen on the virtual monitor's screen (its
// visible part), and on none while the virtual monitor is not on.
TEST_F(DisplayModeControllerDesktopTest, ExtendModesAreaIsChosenOnTheVirtualMonitor) {
  SetDesktop({{kUsers, kUsersFrame}, {kVirtual, kVirtualFrame}});
  // Copied before the panel is cut off, so whole keeps the full 1080 while the visible height
  // becomes 1050.
  screens_.whole = screens_.frames;
  // Index 2 is the virtual monitor, as SetDesktop adds the main display first and then the others
  // in order.
  screens_.frames[2].height -= 30;  // a panel along its foot
  controller_->SetExtendMode();
  controller_->SetMirrorArea();
  ASSERT_EQ(1u, opened_.size());
  EXPECT_EQ(kVirtualFrame.x, opened_[0].x);
  EXPECT_EQ(kVirtualFrame.height - 30, opened_[0].height);
  // Leaves area mode, or the next SetMirrorArea would switch it off rather than on.
  controller_->SetMirrorArea();

  SetDesktop({{kUsers, kUsersFrame}});
  Forget();
  controller_->SetMirrorArea();
  // The count stays at 1 from the first choice: without the virtual monitor no frame is passed on,
  // though the option is still posted.
  EXPECT_EQ(1u, opened_.size());
  EXPECT_EQ((Journal{Post("QV_Desktop_MirrorArea", true)}), journal_);
}

}  // namespace
