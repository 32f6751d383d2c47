// The X back end against Xorg with the dummy driver, checked with xrandr.
#include "platform/display/X11DisplayServices.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/platform/display/NoticeRecorder.h"
#include "tests/platform/display/XrandrReport.h"
#include "tests/support/XServerFixture.h"

namespace qvplatform {
namespace {

namespace N = DisplayNotice;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Gives each test an X server of its own, so that modes, outputs and the primary display start
// afresh. The tests change the server through services_ or through xrandr and check the outcome on
// the other side.
class XorgDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = qvtest::XServer::StartXorgDummy();
    services_ = X11DisplayServices::Open(server_->Display());
    ASSERT_NE(services_, nullptr);
    ASSERT_TRUE(recorder_.Attach(*services_));
    // The id comes from xrandr and not from services_, so the tests can also check which id the
    // services report.
    main_ = QueryXrandrOutput(*server_, "DUMMY0").id;
    ASSERT_NE(main_, 0u);
  }

  // Dispatches until a completion notice for `display` carries every one of
  // `flags`; gives up after 10 seconds.
  bool WaitForNotice(DisplayId display, uint32_t flags) {
    // The flags may arrive spread over several notices, since CompletionFlags merges them. Notices
    // recorded earlier count too, so clear the recorder before waiting for a flag that has been
    // seen already, or this returns at once.
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    while ((recorder_.CompletionFlags(display) & flags) != flags) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The short timeout brings the loop back to its deadline check, so a notice that fails to
      // come costs little more than the 10 seconds.
      services_->DispatchNotices(milliseconds(500));
    }
    return true;
  }

  // Takes the first match in the order of the list, should several modes share a size and differ
  // in refresh rate.
  std::optional<DisplayMode> ModeOfSize(DisplayId display, int width, int height) {
    for (const DisplayMode& mode : services_->Modes(display)) {
      if (mode.width == width && mode.height == height) return mode;
    }
    return std::nullopt;
  }

  // Switches the output on and waits until the services have noticed it. The recorder is emptied
  // at the end, so that a test sees the notices of its own changes and not those of this setup.
  // The display ends up to the right of the main one, at x 1920.
  DisplayId EnableSecondDisplay() {
    EXPECT_TRUE(server_->EnableOutput("DUMMY1", "1280x720"));
    const DisplayId second = QueryXrandrOutput(*server_, "DUMMY1").id;
    EXPECT_TRUE(WaitForNotice(second, N::kAdd | N::kEnabled));
    recorder_.notices.clear();
    return second;
  }

  // Applies one mirror change, or ends the mirroring of `display` if `master` is kNoDisplay. False
  // covers both a configuration that could not be begun and one that was refused.
  bool Mirror(DisplayId display, DisplayId master) {
    auto configuration = services_->BeginConfiguration();
    if (!configuration) return false;
    configuration->ConfigureMirror(display, master);
    return services_->CompleteConfiguration(*configuration);
  }

  // Declared before services_ and therefore destroyed after it: the connection is closed while the
  // server still runs.
  std::unique_ptr<qvtest::XServer> server_;
  std::unique_ptr<X11DisplayServices> services_;
  NoticeRecorder recorder_;
  DisplayId main_ = 0;
};

TEST_F(XorgDisplayTest, TheDummyOutputIsTheOnlyDisplay) {
  EXPECT_EQ(services_->OnlineDisplays(), std::vector<DisplayId>{main_});
  EXPECT_EQ(services_->MainDisplay(), main_);
  EXPECT_EQ(services_->DisplayName(main_), "DUMMY0");
  // A name is found for an output without a picture too, although such an output is not among the
  // online displays.
  EXPECT_EQ(services_->DisplayName(QueryXrandrOutput(*server_, "DUMMY5").id), "DUMMY5") << "an output that is off";
  EXPECT_EQ(services_->DisplayName(0x7fffffff), "");
  EXPECT_EQ(services_->Bounds(main_), (DisplayRect{0, 0, 1920, 1080}));
  const auto screens = services_->Screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].display, main_);
  EXPECT_EQ(screens[0].frame, (DisplayRect{0, 0, 1920, 1080}));
  EXPECT_FALSE(services_->IsInMirrorSet(main_));
  const auto current = services_->CurrentMode(main_);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->width, 1920);
  EXPECT_EQ(current->height, 1080);
  // A rate derived from pixel clock and line totals seldom comes out at exactly 60, hence the
  // tolerance.
  EXPECT_NEAR(current->refreshHz, 60, 0.01);
  EXPECT_EQ(current->bitsPerPixel, 32);
}

TEST_F(XorgDisplayTest, ModesAreThoseXrandrLists) {
  // A set, because several modes can have the same size with different rates, and the comparison
  // with xrandr is about sizes.
  std::set<std::pair<int, int>> sizes;
  for (const DisplayMode& mode : services_->Modes(main_)) {
    sizes.insert({mode.width, mode.height});
    EXPECT_EQ(mode.pixelWidth, mode.width);
    EXPECT_GT(mode.refreshHz, 20);
  }
  // Equality works both ways: a size missing from the services fails, and so does one that xrandr
  // does not list.
  EXPECT_EQ(sizes, QueryXrandrOutput(*server_, "DUMMY0").modeSizes);
  for (const auto& size : qvtest::XServer::DefaultModes()) {
    const auto mode = ModeOfSize(main_, size.width, size.height);
    ASSERT_TRUE(mode) << size.width << "x" << size.height;
    EXPECT_NEAR(mode->refreshHz, 60, 0.01);
  }
  EXPECT_TRUE(services_->Modes(0x7fffffff).empty());
}

}  // namespace
}  // namespace qvplatform

namespace qvtest {
// Has to be in the namespace of XServer for GoogleTest to find it, which is why the namespaces
// above are closed and opened again.
inline void PrintTo(const XServer::Size& size, std::ostream* os) {
  *os << size.width << "x" << size.height;
}
}  // namespace qvtest

namespace qvplatform {
namespace {

class XorgSwitchTest : public XorgDisplayTest,
                       public ::testing::WithParamInterface<qvtest::XServer::Size> {};

// Switches to the given size and back, and each time compares what the services say with what
// xrandr, a separate client, reads from the server.
TEST_P(XorgSwitchTest, SwitchIsNoticedAndRestored) {
  const auto size = GetParam();
  const auto original = services_->CurrentMode(main_);
  const auto target = ModeOfSize(main_, size.width, size.height);
  ASSERT_TRUE(original && target);

  ASSERT_TRUE(services_->SetMode(main_, *target));
  ASSERT_TRUE(WaitForNotice(main_, N::kSetMode | N::kDesktopShapeChanged));
  // With one display and an empty recorder, the first notice must be the announcement for the main
  // display.
  EXPECT_EQ(recorder_.notices.front(), (DisplayNoticeRecord{main_, N::kBeginConfiguration}));
  const XrandrOutput switched = QueryXrandrOutput(*server_, "DUMMY0");
  EXPECT_EQ(std::make_pair(switched.width, switched.height), std::make_pair(size.width, size.height));
  // The X screen must fit the new mode exactly. Left larger, it would keep an area that no display
  // shows.
  EXPECT_EQ(QueryXrandrScreenSize(*server_), std::make_pair(size.width, size.height));
  EXPECT_EQ(services_->Bounds(main_), (DisplayRect{0, 0, size.width, size.height}));
  EXPECT_EQ(services_->CurrentMode(main_)->id, target->id);

  // The kSetMode of the first switch would otherwise end the next wait before the second switch
  // was noticed.
  recorder_.notices.clear();
  ASSERT_TRUE(services_->SetMode(main_, *original));
  ASSERT_TRUE(WaitForNotice(main_, N::kSetMode));
  const XrandrOutput restored = QueryXrandrOutput(*server_, "DUMMY0");
  EXPECT_EQ(std::make_pair(restored.width, restored.height), std::make_pair(1920, 1080));
  EXPECT_EQ(QueryXrandrScreenSize(*server_), std::make_pair(1920, 1080));
}

// The first three sizes make the screen shrink from 1920x1080, while 2560x1440 makes it grow.
INSTANTIATE_TEST_SUITE_P(Sizes, XorgSwitchTest,
                         ::testing::Values(qvtest::XServer::Size{1280, 720},
                                           qvtest::XServer::Size{720, 576},
                                           qvtest::XServer::Size{1344, 756},
                                           qvtest::XServer::Size{2560, 1440}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

TEST_F(XorgDisplayTest, ChangesByOtherClientsAreNoticed) {
  // Starts as a failure, so that a command whose status was not filled in cannot pass for a
  // success.
  int status = 1;
  server_->Run("xrandr --output DUMMY0 --mode 1024x768", &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(WaitForNotice(main_, N::kSetMode | N::kDesktopShapeChanged));
  EXPECT_EQ(services_->Bounds(main_), (DisplayRect{0, 0, 1024, 768}));
}


// The user puts the mode back by hand while nobody dispatches; our next
// switch to the same mode still has its notice (and the user's change its
// own), however the events of the two happen to be read.
TEST_F(XorgDisplayTest, AChangeUndoneByHandBetweenDispatchesHidesNoSwitchOfOurs) {
  const auto target = ModeOfSize(main_, 1280, 720);
  ASSERT_TRUE(target);
  ASSERT_TRUE(services_->SetMode(main_, *target));
  ASSERT_TRUE(WaitForNotice(main_, N::kSetMode));
  int status = 1;
  // From here until the loop below nobody dispatches, so the events of this change and of the next
  // switch can pile up. Comparing the layout before and after would show 1280x720 both times and
  // miss both changes.
  server_->Run("xrandr --output DUMMY0 --mode 1920x1080", &status);
  ASSERT_EQ(status, 0);
  recorder_.notices.clear();

  ASSERT_TRUE(services_->SetMode(main_, *target));
  // Counts the notices one by one, since CompletionFlags would merge two switches into a single
  // flag.
  auto switches = [&] {
    int count = 0;
    for (const auto& notice : recorder_.notices) {
      if (notice.display == main_ && (notice.flags & N::kSetMode)) ++count;
    }
    return count;
  };
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (switches() < 2 && std::chrono::steady_clock::now() < deadline) {
    services_->DispatchNotices(milliseconds(500));
  }
  // One for the change by hand and one for our own switch. The loop also ends at its deadline, so
  // a lost notice shows here as a count below 2.
  EXPECT_EQ(switches(), 2);
  EXPECT_EQ(services_->Bounds(main_), (DisplayRect{0, 0, 1280, 720}));
}
TEST_F(XorgDisplayTest, RefusesAModeTheDisplayLacks) {
  // A copy of the current mode with nothing but the id changed, so the id alone must be enough to
  // refuse it.
  DisplayMode bogus = *services_->CurrentMode(main_);
  bogus.id = 0x7fffffff;
  EXPECT_FALSE(services_->SetMode(main_, bogus));
  EXPECT_FALSE(services_->SetMode(0x7fffffff, *services_->CurrentMode(main_)));
}

TEST_F(XorgDisplayTest, SecondDisplayMirroredAndBack) {
  const DisplayId second = EnableSecondDisplay();
  EXPECT_EQ(services_->OnlineDisplays(), (std::vector<DisplayId>{main_, second}));
  EXPECT_EQ(services_->Bounds(second), (DisplayRect{1920, 0, 1280, 720}));
  EXPECT_EQ(services_->Screens().size(), 2u);

  ASSERT_TRUE(Mirror(second, main_));
  // Wait before asking xrandr: the services' own view is brought up to date by dispatching.
  ASSERT_TRUE(WaitForNotice(second, N::kMirror));
  const XrandrOutput mirrored = QueryXrandrOutput(*server_, "DUMMY1");
  // The second display takes over its master's mode, 1920x1080 in place of its own 1280x720, as
  // well as its position.
  EXPECT_EQ(std::make_tuple(mirrored.x, mirrored.y, mirrored.width, mirrored.height),
            std::make_tuple(0, 0, 1920, 1080));
  EXPECT_EQ(QueryXrandrScreenSize(*server_), std::make_pair(1920, 1080));
  EXPECT_EQ(services_->MirrorOf(second), main_);
  EXPECT_EQ(services_->MirrorOf(main_), kNoDisplay);
  EXPECT_TRUE(services_->IsInMirrorSet(main_));
  EXPECT_EQ(services_->OnlineDisplays().size(), 2u) << "mirroring displays stay online";
  ASSERT_EQ(services_->Screens().size(), 1u);
  EXPECT_EQ(services_->Screens()[0].display, main_);

  recorder_.notices.clear();
  ASSERT_TRUE(Mirror(second, kNoDisplay));
  ASSERT_TRUE(WaitForNotice(second, N::kUnmirror | N::kMoved));
  const XrandrOutput extended = QueryXrandrOutput(*server_, "DUMMY1");
  EXPECT_EQ(std::make_pair(extended.x, extended.y), std::make_pair(1920, 0));
  // The second display keeps the 1920 width it had while mirroring, so the screen is 1920 + 1920 =
  // 3840 wide and not the 3200 of before.
  EXPECT_EQ(QueryXrandrScreenSize(*server_), std::make_pair(3840, 1080));
  EXPECT_FALSE(services_->IsInMirrorSet(second));
}

// The main display's smaller mode would leave a strip between it and the
// display to its right that no display shows: that display moves along, and
// back again with the main display's own mode.
TEST_F(XorgDisplayTest, TheDisplayBesideASwitchedOneStaysBesideItAndComesBack) {
  const DisplayId second = EnableSecondDisplay();
  const auto original = services_->CurrentMode(main_);
  const auto smaller = ModeOfSize(main_, 1280, 720);
  ASSERT_TRUE(original && smaller);

  ASSERT_TRUE(services_->SetMode(main_, *smaller));
  // Waits for the second display's notice, as its move is what this test is about, even though the
  // switch was asked of the main one.
  ASSERT_TRUE(WaitForNotice(second, N::kMoved));
  XrandrOutput beside = QueryXrandrOutput(*server_, "DUMMY1");
  EXPECT_EQ(std::make_tuple(beside.x, beside.y, beside.width, beside.height), std::make_tuple(1280, 0, 1280, 720));
  // Side by side the two are 1280 + 1280 = 2560 wide and 720 high. With the original mode back it
  // is 1920 + 1280 = 3200, and the taller display sets the height of 1080.
  EXPECT_EQ(QueryXrandrScreenSize(*server_), std::make_pair(2560, 720));

  recorder_.notices.clear();
  ASSERT_TRUE(services_->SetMode(main_, *original));
  ASSERT_TRUE(WaitForNotice(second, N::kMoved));
  beside = QueryXrandrOutput(*server_, "DUMMY1");
  EXPECT_EQ(std::make_tuple(beside.x, beside.y, beside.width, beside.height), std::make_tuple(1920, 0, 1280, 720));
  EXPECT_EQ(QueryXrandrScreenSize(*server_), std::make_pair(3200, 1080));
}

TEST_F(XorgDisplayTest, RefusedMirrorsChangeNothing) {
  const DisplayId second = EnableSecondDisplay();
  // In turn a display that is its own master, an unknown master and an unknown display.
  EXPECT_FALSE(Mirror(second, second));
  EXPECT_FALSE(Mirror(second, 0x7fffffff));
  EXPECT_FALSE(Mirror(0x7fffffff, main_));
  EXPECT_EQ(services_->Bounds(second), (DisplayRect{1920, 0, 1280, 720}));
  // Allows 300 ms, since an event caused by an unwanted change would need a moment to arrive from
  // the server.
  EXPECT_EQ(services_->DispatchNotices(milliseconds(300)), 0);
}

TEST_F(XorgDisplayTest, SwitchingOffADisplayIsNoticed) {
  const DisplayId second = EnableSecondDisplay();
  int status = 1;
  server_->Run("xrandr --output DUMMY1 --off", &status);
  ASSERT_EQ(status, 0);
  // The notice names the display by the id it had while it was on.
  EXPECT_TRUE(WaitForNotice(second, N::kRemove | N::kDisabled));
  EXPECT_EQ(services_->OnlineDisplays(), std::vector<DisplayId>{main_});
}

TEST_F(XorgDisplayTest, ThePrimaryOutputIsTheMainDisplay) {
  const DisplayId second = EnableSecondDisplay();
  int status = 1;
  server_->Run("xrandr --output DUMMY1 --primary", &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(WaitForNotice(second, N::kSetMain));
  EXPECT_EQ(services_->MainDisplay(), second);
  // The main display leads the list although it is the one further to the right.
  EXPECT_EQ(services_->OnlineDisplays(), (std::vector<DisplayId>{second, main_}));
}

TEST_F(XorgDisplayTest, WakeEndsAWaitForNotices) {
  // The policy is needed: a deferred task would run no earlier than get(), and nothing would be
  // waiting when the wake comes.
  auto dispatched = std::async(std::launch::async,
                               [this] { return services_->DispatchNotices(seconds(60)); });
  // Whether the wake comes before or during the wait, the call returns.
  services_->WakeDispatch();
  // 10 seconds is far below the 60 of the dispatch, so being ready by then proves that the wake
  // ended it. If it did not, the future's destructor would still hold the test until the dispatch
  // returns.
  ASSERT_EQ(dispatched.wait_for(seconds(10)), std::future_status::ready);
  // A wake is not counted as a notice.
  EXPECT_EQ(dispatched.get(), 0);
}

}  // namespace
}  // namespace qvplatform
