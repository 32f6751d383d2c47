// The desktop source, the display controller and the screen reader on Xorg
// with the dummy driver: a known picture is painted on the root window and
// the captures are compared pixel by pixel; mode switches are checked with
// the xrandr command.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "QVDesktop/Desktop.h"
#include "QVDesktop/DesktopDisplayServices.h"
#include "QVDesktop/MacDesktopConfiguration.h"
#include "QVDesktop/MacDisplayController.h"
#include "QVVideoStream/VideoStreamProducer/PixelBuffer.h"
#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBuffer.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "platform/display/X11DisplayServices.h"
#include "platform/vdd/XRandRVirtualDisplayDriver.h"
#include "tests/platform/display/XrandrReport.h"
#include "tests/support/XServerFixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Config = MacDesktopConfiguration;
namespace VDD = qvplatform::VirtualDisplay;

void PostOption(const char* key, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(key, data);
}

// 8 x 8 blocks of one colour each, so that a picture halved in size keeps
// exact colours; never white, the cursor's colour.
uint32_t PatternAt(int x, int y) {
  const uint32_t bx = uint32_t(x / 8), by = uint32_t(y / 8);
  return 0xFF000000u | ((bx * 37) & 0xFF) << 16 | ((by * 53) & 0xFF) << 8 | ((bx + by) * 11 & 0x7F);
}

constexpr uint32_t kWhite = 0xFFFFFFFF;

class DesktopXorgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = qvtest::XServer::StartXorgDummy(Modes());
    display_ = XOpenDisplay(server_->Display().c_str());
    ASSERT_NE(display_, nullptr);
    std::shared_ptr<qvplatform::X11DisplayServices> services = qvplatform::X11DisplayServices::Open(server_->Display());
    ASSERT_NE(services, nullptr);
    services_ = services;
    DesktopDisplayServices::Install(services_);
    DefineCursor(false);
  }
  void TearDown() override {
    desktop_.reset();
    DesktopDisplayServices::Uninstall();
    if (display_) XCloseDisplay(display_);
    PostOption(Config::kExtended, QVObj(false));
    PostOption(Config::kMirrorMain, QVObj(true));
    PostOption(Config::kAutoAdjust, QVObj(false));
    PostOption(Config::kReceiverResolution, QVObj(int32_t(11)));
  }

  virtual std::vector<qvtest::XServer::Size> Modes() { return qvtest::XServer::DefaultModes(); }

  void PaintPattern() {
    const int screen = DefaultScreen(display_);
    // The root's size now: the connection's own record misses a later output.
    Window root;
    int x, y;
    unsigned rootWidth, rootHeight, border, depth;
    XGetGeometry(display_, DefaultRootWindow(display_), &root, &x, &y, &rootWidth, &rootHeight, &border, &depth);
    const int width = int(rootWidth), height = int(rootHeight);
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = PatternAt(x, y);
    }
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), width, height, 32, width * 4);
    ASSERT_NE(image, nullptr);
    XPutImage(display_, DefaultRootWindow(display_), DefaultGC(display_, screen), image, 0, 0, 0, 0, width, height);
    image->data = nullptr;
    XDestroyImage(image);
    XSync(display_, False);
  }

  // An 8 x 6 white cursor with its hot spot at the top left, the last row
  // transparent; or one that shows nothing.
  void DefineCursor(bool visible) {
    const Window root = DefaultRootWindow(display_);
    unsigned char source[6], mask[6];
    for (int row = 0; row < 6; ++row) {
      source[row] = 0xFF;
      mask[row] = visible && row < 5 ? 0xFF : 0;
    }
    Pixmap sourcePixmap = XCreateBitmapFromData(display_, root, reinterpret_cast<char*>(source), 8, 6);
    Pixmap maskPixmap = XCreateBitmapFromData(display_, root, reinterpret_cast<char*>(mask), 8, 6);
    XColor white{}, black{};
    white.red = white.green = white.blue = 0xFFFF;
    Cursor cursor = XCreatePixmapCursor(display_, sourcePixmap, maskPixmap, &white, &black, 0, 0);
    XDefineCursor(display_, root, cursor);
    XFreeCursor(display_, cursor);
    XFreePixmap(display_, sourcePixmap);
    XFreePixmap(display_, maskPixmap);
    XSync(display_, False);
  }

  void MovePointer(int x, int y) {
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }

  // The desktop source as a feature makes it, initialised.
  VideoFrameReader* MakeSource() {
    desktop_.reset(static_cast<Desktop*>(FacilityRegistry::Instance()->Create(FacilityType_PlatformDesktop)));
    if (!desktop_ || !desktop_->Init()) return nullptr;
    return desktop_->GetVideoFrameReader();
  }

  QVSRect Resolution(bool adjust) {
    std::unique_ptr<Desktop> source(
        static_cast<Desktop*>(FacilityRegistry::Instance()->Create(FacilityType_PlatformDesktop)));
    QVSRect rect{-1, -1, -1, -1};
    source->GetResolution("Resolution", &rect, adjust);
    return rect;
  }

  static uint32_t Pixel(PixelBuffer& buffer, int x, int y) {
    return reinterpret_cast<const uint32_t*>(buffer.GetRow(y))[x];
  }

  // The w x h area at (x0, y0) of the buffer shows the pattern from
  // (px, py) on, at `step` desktop pixels per buffer pixel.
  static void ExpectPattern(PixelBuffer& buffer, int x0, int y0, int w, int h, int px, int py, int step = 1) {
    int wrong = 0;
    for (int y = 0; y < h && wrong < 5; ++y) {
      for (int x = 0; x < w && wrong < 5; ++x) {
        const uint32_t expected = PatternAt(px + x * step, py + y * step);
        if (Pixel(buffer, x0 + x, y0 + y) != expected) {
          ADD_FAILURE() << "pixel " << x0 + x << "," << y0 + y << " is " << std::hex << Pixel(buffer, x0 + x, y0 + y)
                        << ", not " << expected;
          ++wrong;
        }
      }
    }
  }

  std::pair<int, int> MainSize() {
    const qvplatform::XrandrOutput output = qvplatform::QueryXrandrOutput(*server_, "DUMMY0");
    return {output.width, output.height};
  }

  std::unique_ptr<qvtest::XServer> server_;
  Display* display_ = nullptr;
  std::shared_ptr<qvplatform::DisplayServices> services_;
  std::unique_ptr<Desktop> desktop_;
};

// Captures at 1280 x 720, so that a halved picture is 640 x 360.
class ScreenCaptureXorgTest : public DesktopXorgTest {
 protected:
  std::vector<qvtest::XServer::Size> Modes() override {
    std::vector<qvtest::XServer::Size> modes = qvtest::XServer::DefaultModes();
    std::swap(modes[0], modes[1]);
    return modes;
  }
};

TEST_F(ScreenCaptureXorgTest, TheWholeScreenIsCapturedPixelForPixel) {
  PaintPattern();
  VideoFrameReader* reader = MakeSource();
  ASSERT_NE(reader, nullptr);
  const QVSRect size = reader->GetFrameSize();
  ASSERT_EQ(size.width, 1280);
  ASSERT_EQ(size.height, 720);
  MacVideoFrameBuffer frame;
  ASSERT_TRUE(frame.Create(1280, 720, 1280, 720));
  ASSERT_TRUE(reader->CaptureFrameToFrameBuffer(&frame, size, size, size));
  ExpectPattern(*frame.GetPixelBuffer(), 0, 0, 1280, 720, 0, 0);
}

TEST_F(ScreenCaptureXorgTest, ASelectedAreaIsCapturedWithTheCursorWhereThePointerIs) {
  PaintPattern();
  DefineCursor(true);
  MovePointer(400, 300);
  VideoFrameReader* reader = MakeSource();
  ASSERT_NE(reader, nullptr);
  PixelBuffer buffer;
  ASSERT_TRUE(buffer.Create(320, 200));
  const QVSRect area{300, 250, 320, 200};
  ASSERT_TRUE(reader->CaptureFrameToPixelBuffer(&buffer, {0, 0, 320, 200}, area, {0, 0, 320, 200}));
  // The pointer at (400, 300) is (100, 50) in the area: the cursor's 8 x 5
  // visible pixels start there, its transparent last row shows the screen.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool cursor = x >= 100 && x < 108 && y >= 50 && y < 55;
      const uint32_t expected = cursor ? kWhite : PatternAt(300 + x, 250 + y);
      ASSERT_EQ(Pixel(buffer, x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(ScreenCaptureXorgTest, TheScreenScaledIntoASmallerDestinationLandsInTheDrawingRectangle) {
  PaintPattern();
  VideoFrameReader* reader = MakeSource();
  ASSERT_NE(reader, nullptr);
  MacVideoFrameBuffer frame;
  ASSERT_TRUE(frame.Create(640, 400, 1280, 720));
  ASSERT_TRUE(reader->CaptureFrameToFrameBuffer(&frame, {0, 0, 640, 400}, {0, 0, 1280, 720}, {0, 20, 640, 360}));
  PixelBuffer& pixels = *frame.GetPixelBuffer();
  ExpectPattern(pixels, 0, 20, 640, 360, 0, 0, 2);
  for (int x = 0; x < 640; ++x) {
    EXPECT_EQ(Pixel(pixels, x, 0), 0u);
    EXPECT_EQ(Pixel(pixels, x, 19), 0u);
    EXPECT_EQ(Pixel(pixels, x, 380), 0u);
    EXPECT_EQ(Pixel(pixels, x, 399), 0u);
  }
}

TEST_F(DesktopXorgTest, AutoAdjustSwitchesToTheReceiversSizeAndStopRestoresIt) {
  ASSERT_EQ(MainSize(), std::make_pair(1920, 1080));
  PostOption(Config::kAutoAdjust, QVObj(true));
  PostOption(Config::kReceiverResolution, QVObj(int32_t(12)));
  const QVSRect rect = Resolution(/*adjust=*/true);
  EXPECT_EQ(MainSize(), std::make_pair(1024, 768));
  EXPECT_EQ(rect.width, 1024);
  EXPECT_EQ(rect.height, 768);

  ASSERT_NE(MakeSource(), nullptr);
  QVSRect again{};
  desktop_->GetResolution("Resolution", &again, /*adjust=*/false);
  EXPECT_EQ(again.width, 1024);
  EXPECT_TRUE(desktop_->Stop());
  EXPECT_EQ(MainSize(), std::make_pair(1920, 1080));
}

// The user's second monitor on DUMMY1, right of the main one: the
// receiver's smaller mode leaves no strip between them that no monitor
// shows, and the Stop puts both back where they were.
TEST_F(DesktopXorgTest, AutoAdjustBesideASecondMonitorKeepsThemAdjacentAndStopPutsTheLayoutBack) {
  ASSERT_TRUE(server_->EnableOutput("DUMMY1", "1280x720"));
  auto place = [this](const char* output) {
    const qvplatform::XrandrOutput o = qvplatform::QueryXrandrOutput(*server_, output);
    return std::make_tuple(o.x, o.y, o.width, o.height);
  };
  ASSERT_EQ(place("DUMMY1"), std::make_tuple(1920, 0, 1280, 720));
  PostOption(Config::kAutoAdjust, QVObj(true));
  PostOption(Config::kReceiverResolution, QVObj(int32_t(5)));
  ASSERT_NE(MakeSource(), nullptr);
  desktop_->GetResolution("Resolution", nullptr, /*adjust=*/true);
  EXPECT_EQ(place("DUMMY0"), std::make_tuple(0, 0, 1280, 720));
  EXPECT_EQ(place("DUMMY1"), std::make_tuple(1280, 0, 1280, 720));
  EXPECT_EQ(qvplatform::QueryXrandrScreenSize(*server_), std::make_pair(2560, 720));

  EXPECT_TRUE(desktop_->Stop());
  EXPECT_EQ(place("DUMMY0"), std::make_tuple(0, 0, 1920, 1080));
  EXPECT_EQ(place("DUMMY1"), std::make_tuple(1920, 0, 1280, 720));
  EXPECT_EQ(qvplatform::QueryXrandrScreenSize(*server_), std::make_pair(3200, 1080));
}

TEST_F(DesktopXorgTest, ProcessExitRestoresASwitchNobodyUndid) {
  int switched[2], leave[2];
  ASSERT_EQ(pipe(switched), 0);
  ASSERT_EQ(pipe(leave), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process of its own with its own connection: switches, says so,
    // waits for the word and exits without stopping anything.
    DesktopDisplayServices::Install(qvplatform::X11DisplayServices::Open(server_->Display()));
    PostOption(Config::kAutoAdjust, QVObj(true));
    PostOption(Config::kReceiverResolution, QVObj(int32_t(5)));
    Resolution(true);
    char byte = 1;
    if (write(switched[1], &byte, 1) != 1 || read(leave[0], &byte, 1) != 1) _exit(2);
    std::exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(switched[0], &byte, 1), 1);
  EXPECT_EQ(MainSize(), std::make_pair(1280, 720));
  ASSERT_EQ(write(leave[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(MainSize(), std::make_pair(1920, 1080));
  for (int fd : {switched[0], switched[1], leave[0], leave[1]}) close(fd);
}

// The user's own second monitor on DUMMY1, listed before the virtual monitor
// that the driver plugs on DUMMY2: extend mode captures only the plugged one
// and nothing once it is unplugged; mirror extend keeps the user's second.
TEST_F(DesktopXorgTest, ExtendCapturesThePluggedMonitorAndMirrorExtendTheUsersSecond) {
  ASSERT_TRUE(server_->EnableOutput("DUMMY1", "1280x720"));
  const uint32_t second = qvplatform::QueryXrandrOutput(*server_, "DUMMY1").id;
  const uint32_t main = qvplatform::QueryXrandrOutput(*server_, "DUMMY0").id;
  ASSERT_NE(second, 0u);
  std::unique_ptr<qvplatform::VirtualDisplayDriver> driver =
      qvplatform::XRandRVirtualDisplayDriver::Open(server_->Display());
  ASSERT_NE(driver, nullptr);
  qvplatform::DriverConnection connection = 0;
  ASSERT_EQ(qvplatform::kDriverSuccess,
            driver->Open(driver->FindService(VDD::kServiceClass), VDD::kConnectionType, &connection));
  ASSERT_EQ(qvplatform::kDriverSuccess, driver->CallScalarMethod(connection, VDD::kPlugSelector, {VDD::kPlugInput}));
  const uint32_t plugged = qvplatform::QueryXrandrOutput(*server_, "DUMMY2").id;
  ASSERT_NE(plugged, 0u);

  PostOption(Config::kExtended, QVObj(true));
  QVSRect rect = Resolution(false);
  EXPECT_EQ(rect.x, 3200);
  EXPECT_EQ(rect.width, 1920);
  EXPECT_EQ(MacDisplayController(services_).GetTarget(), plugged);

  PostOption(Config::kExtended, QVObj(false));
  rect = Resolution(false);
  EXPECT_EQ(rect.x, 0);
  EXPECT_EQ(rect.width, 1920);
  EXPECT_EQ(MacDisplayController(services_).GetTarget(), main);

  PostOption(Config::kMirrorMain, QVObj(false));
  EXPECT_EQ(MacDisplayController(services_).GetTarget(), second);

  // The plugged monitor's own picture is captured.
  PostOption(Config::kExtended, QVObj(true));
  PaintPattern();
  VideoFrameReader* reader = MakeSource();
  ASSERT_NE(reader, nullptr);
  PixelBuffer buffer;
  ASSERT_TRUE(buffer.Create(1920, 1080));
  const QVSRect all{0, 0, 1920, 1080};
  ASSERT_TRUE(reader->CaptureFrameToPixelBuffer(&buffer, all, all, all));
  ExpectPattern(buffer, 0, 0, 1920, 1080, 3200, 0);
  desktop_.reset();

  ASSERT_EQ(qvplatform::kDriverSuccess, driver->CallScalarMethod(connection, VDD::kUnplugSelector, {}));
  EXPECT_EQ(MakeSource(), nullptr);
  EXPECT_EQ(MacDisplayController(services_).GetTarget(), qvplatform::kNoDisplay);
}

}  // namespace
