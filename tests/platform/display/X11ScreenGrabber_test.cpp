// Screen pictures and the cursor from real X servers: a known picture is put
// on the root window with XPutImage and compared pixel by pixel.
#include "platform/display/X11ScreenGrabber.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/display/X11CursorSource.h"
#include "platform/display/X11DisplayServices.h"
#include "tests/platform/display/XrandrReport.h"
#include "tests/support/XServerFixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qvplatform {
namespace {

// The test picture's value at a desktop pixel; the fourth byte is left 0 so
// that a grab that does not force it opaque shows.
uint32_t PatternAt(int x, int y) {
  // Red, green and blue follow x and y differently, so a shifted picture or swapped channels show.
  // At 100,50 red is 350 & 0xFF = 0x5E, green is 250 = 0xFA and blue is 100 ^ 50 = 0x56, which
  // makes 0x005EFA56.
  return (uint32_t(x * 3 + y) & 0xFF) << 16 | (uint32_t(y * 5) & 0xFF) << 8 | (uint32_t(x ^ y) & 0xFF);
}

// Paints the pattern over the whole root window and parks the pointer where
// no grab of the cases looks.
void PaintPattern(const std::string& displayName) {
  // A new connection each time, because DisplayWidth and DisplayHeight report the size known when
  // it was opened. After a mode switch this one sees the new size.
  Display* display = XOpenDisplay(displayName.c_str());
  ASSERT_NE(display, nullptr);
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = PatternAt(x, y);
  }
  // Colour depth is 24 bits, but each pixel takes 32, so a row is width * 4 bytes. The image
  // borrows the vector's memory and makes no copy.
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), width, height, 32, width * 4);
  ASSERT_NE(image, nullptr);
  XPutImage(display, DefaultRootWindow(display), DefaultGC(display, screen), image, 0, 0, 0, 0,
            width, height);
  // XDestroyImage frees the data it points to, and this data belongs to the vector. Leaving the
  // pointer in place would free it twice.
  image->data = nullptr;
  XDestroyImage(image);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, width - 1, height - 1);
  // Returns once the server has carried out the requests, so a grab over another connection finds
  // the finished picture.
  XSync(display, False);
  XCloseDisplay(display);
}

// `originX` and `originY` are the desktop position of the picture's first pixel. It stops after
// five wrong pixels, since a misplaced picture would otherwise report up to millions.
void ExpectPattern(const ScreenImage& image, int originX, int originY) {
  int wrong = 0;
  for (int y = 0; y < image.height && wrong < 5; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.pixels + size_t(y) * image.rowPitch);
    for (int x = 0; x < image.width && wrong < 5; ++x) {
      // The pattern has 0 in the top byte, and the grabber must return it as 0xFF.
      const uint32_t expected = 0xFF000000u | PatternAt(originX + x, originY + y);
      if (row[x] != expected) {
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << row[x] << ", not "
                      << expected;
        ++wrong;
      }
    }
  }
}

enum class Server { kXorg, kXorgTwoDisplays, kXvfb };

struct GrabCase {
  const char* name;
  Server server;
  X11ScreenGrabber::Method method;
  bool secondDisplay;  // grab the display to the right of the main one
  DisplayRect area;    // width 0: the whole display
};

void PrintTo(const GrabCase& c, std::ostream* os) { *os << c.name; }

class X11GrabTest : public ::testing::TestWithParam<GrabCase> {};

// Paints a known picture over the desktop, grabs part of it with the method of the case and
// compares. Server, method and area come from GrabCase.
TEST_P(X11GrabTest, GrabbedPixelsAreThePainted) {
  const GrabCase& c = GetParam();
  auto server = c.server == Server::kXvfb ? qvtest::XServer::StartXvfb({1280, 720})
                                          : qvtest::XServer::StartXorgDummy();
  if (c.server == Server::kXorgTwoDisplays) {
    // Must come before the painting: the second output makes the root window wider, and the added
    // part would be left without the pattern.
    ASSERT_TRUE(server->EnableOutput("DUMMY1", "1280x720"));
  }
  PaintPattern(server->Display());

  auto services = X11DisplayServices::Open(server->Display());
  ASSERT_NE(services, nullptr);
  const auto displays = services->OnlineDisplays();
  ASSERT_EQ(displays.size(), c.server == Server::kXorgTwoDisplays ? 2u : 1u);
  // The list starts with the main display, so the one to its right is at index 1.
  const DisplayId display = displays[c.secondDisplay ? 1 : 0];
  const DisplayRect bounds = services->Bounds(display);

  auto grabber = X11ScreenGrabber::Open(server->Display(), c.method);
  ASSERT_NE(grabber, nullptr);
  // Guards against a quiet change of method: a grabber asked for shared memory that used the other
  // way would give the same pixels.
  EXPECT_EQ(grabber->UsesSharedMemory(), c.method == X11ScreenGrabber::Method::kSharedMemory);
  ScreenImage image;
  // Twice: the second grab reuses what the first set up.
  for (int round = 0; round < 2; ++round) {
    if (c.area.width == 0) {
      ASSERT_TRUE(grabber->GrabDisplay(display, image));
      EXPECT_EQ(image.width, bounds.width);
      EXPECT_EQ(image.height, bounds.height);
    } else {
      ASSERT_TRUE(grabber->Grab(display, c.area, image));
      EXPECT_EQ(image.width, c.area.width);
      EXPECT_EQ(image.height, c.area.height);
    }
    EXPECT_GE(image.rowPitch, uint32_t(image.width) * 4);
    // Areas are relative to the display and the pattern to the desktop. For SecondDisplayAreaShm
    // the first column is 1920 + 640 = 2560.
    ExpectPattern(image, bounds.x + c.area.x, bounds.y + c.area.y);
  }
}

constexpr auto kShm = X11ScreenGrabber::Method::kSharedMemory;
constexpr auto kGetImage = X11ScreenGrabber::Method::kGetImage;

// The areas include odd sizes such as 301x203 and 17x719, and some that end exactly at the
// display's edge, as 640 + 640 = 1280 does.
INSTANTIATE_TEST_SUITE_P(
    Cases, X11GrabTest,
    ::testing::Values(GrabCase{"XorgWholeShm", Server::kXorg, kShm, false, {}},
                      GrabCase{"XorgAreaShm", Server::kXorg, kShm, false, {100, 50, 301, 203}},
                      GrabCase{"XorgWholeGetImage", Server::kXorg, kGetImage, false, {}},
                      GrabCase{"XorgAreaGetImage", Server::kXorg, kGetImage, false, {100, 50, 301, 203}},
                      GrabCase{"SecondDisplayWholeShm", Server::kXorgTwoDisplays, kShm, true, {}},
                      GrabCase{"SecondDisplayAreaShm", Server::kXorgTwoDisplays, kShm, true, {640, 360, 640, 360}},
                      GrabCase{"SecondDisplayAreaGetImage", Server::kXorgTwoDisplays, kGetImage, true, {0, 1, 17, 719}},
                      GrabCase{"XvfbWholeShm", Server::kXvfb, kShm, false, {}},
                      GrabCase{"XvfbAreaGetImage", Server::kXvfb, kGetImage, false, {1, 2, 3, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

class X11GrabberOnXorgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = qvtest::XServer::StartXorgDummy();
    services_ = X11DisplayServices::Open(server_->Display());
    ASSERT_NE(services_, nullptr);
    main_ = services_->MainDisplay();
  }
  std::unique_ptr<qvtest::XServer> server_;
  std::unique_ptr<X11DisplayServices> services_;
  DisplayId main_ = 0;
};

TEST_F(X11GrabberOnXorgTest, RefusesAreasOutsideTheDisplay) {
  auto grabber = services_->CreateScreenGrabber();
  ASSERT_NE(grabber, nullptr);
  ScreenImage image;
  // 1900 + 21 is 1921, a single column past the right edge.
  EXPECT_FALSE(grabber->Grab(main_, {1900, 0, 21, 10}, image));
  EXPECT_FALSE(grabber->Grab(main_, {0, -1, 10, 10}, image));
  EXPECT_FALSE(grabber->Grab(main_, {0, 0, 10, 0}, image));
  EXPECT_FALSE(grabber->Grab(0x7fffffff, {0, 0, 10, 10}, image));
  // Ends exactly at 1920,1080, which shows that the check does not refuse the last row and column.
  EXPECT_TRUE(grabber->Grab(main_, {1910, 1070, 10, 10}, image));
}

TEST_F(X11GrabberOnXorgTest, FollowsAModeSwitch) {
  auto grabber = services_->CreateScreenGrabber();
  ScreenImage image;
  // Lets the grabber set itself up for 1920x1080 first. The larger mode then needs 2560 * 1440 * 4
  // = 14745600 bytes instead of 8294400, so nothing sized for the old mode will do.
  ASSERT_TRUE(grabber->GrabDisplay(main_, image));
  int status = 1;
  server_->Run("xrandr --output DUMMY0 --mode 2560x1440", &status);
  ASSERT_EQ(status, 0);
  PaintPattern(server_->Display());
  ASSERT_TRUE(grabber->GrabDisplay(main_, image));
  EXPECT_EQ(image.width, 2560);
  EXPECT_EQ(image.height, 1440);
  ExpectPattern(image, 0, 0);
}

// Adds a second connection, display_, which acts as another client: it moves the pointer and
// defines cursors, and cursor_ has to see the result through the server.
class X11CursorTest : public X11GrabberOnXorgTest {
 protected:
  void SetUp() override {
    X11GrabberOnXorgTest::SetUp();
    display_ = XOpenDisplay(server_->Display().c_str());
    ASSERT_NE(display_, nullptr);
    cursor_ = services_->CreateCursorSource();
    ASSERT_NE(cursor_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the connection may not have been opened.
    if (display_) XCloseDisplay(display_);
  }

  // An 8x6 cursor: the left `solid` columns white, the rest black, the last
  // row transparent.
  void DefineCursor(int solid, int hotX, int hotY) {
    const Window root = DefaultRootWindow(display_);
    unsigned char source[6], mask[6];
    for (int row = 0; row < 6; ++row) {
      // With `solid` 3 this is (1 << 3) - 1 = 7, three low bits and so the three leftmost pixels.
      source[row] = (unsigned char)((1 << solid) - 1);  // bitmaps start at the least significant bit
      mask[row] = row == 5 ? 0 : 0xFF;
    }
    Pixmap sourcePixmap = XCreateBitmapFromData(display_, root, reinterpret_cast<char*>(source), 8, 6);
    Pixmap maskPixmap = XCreateBitmapFromData(display_, root, reinterpret_cast<char*>(mask), 8, 6);
    XColor white{}, black{};
    white.red = white.green = white.blue = 0xFFFF;
    // Set bits of the source take the first colour, white, and clear ones black. A clear mask bit
    // hides the pixel whatever the source says.
    Cursor cursor = XCreatePixmapCursor(display_, sourcePixmap, maskPixmap, &white, &black, hotX, hotY);
    XDefineCursor(display_, root, cursor);
    // Freeing at once is fine in X: the server keeps the cursor as long as the window uses it, and
    // the cursor does not need its pixmaps once it is made.
    XFreeCursor(display_, cursor);
    XFreePixmap(display_, sourcePixmap);
    XFreePixmap(display_, maskPixmap);
    XSync(display_, False);
  }

  void ExpectCursor(const CursorImage& image, int solid, int hotX, int hotY) {
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 6);
    EXPECT_EQ(image.hotX, hotX);
    EXPECT_EQ(image.hotY, hotY);
    // Fatal, because the loop below indexes 8 * 6 = 48 pixels.
    ASSERT_EQ(image.pixels.size(), 48u);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Transparent pixels must be 0 throughout, colour included, and visible ones fully opaque.
        const uint32_t expected = y == 5 ? 0 : x < solid ? 0xFFFFFFFF : 0xFF000000;
        EXPECT_EQ(image.pixels[size_t(y) * 8 + x], expected) << x << "," << y;
      }
    }
  }

  Display* display_ = nullptr;
  std::unique_ptr<CursorSource> cursor_;
};

TEST_F(X11CursorTest, PositionAfterWarp) {
  // Values the pointer cannot have, so a position that was not filled in fails the comparison.
  int32_t x = -1, y = -1;
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, 123, 456);
  XSync(display_, False);
  ASSERT_TRUE(cursor_->Position(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(123, 456));

  // The pointer cannot leave the screen, so x 2000 can be reached only after the second output has
  // widened it beyond 1920. The position stays in desktop coordinates and does not become 80 on
  // the second display.
  ASSERT_TRUE(server_->EnableOutput("DUMMY1", "1280x720"));
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, 2000, 700);
  XSync(display_, False);
  ASSERT_TRUE(cursor_->Position(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(2000, 700));
}

TEST_F(X11CursorTest, ImageFollowsTheDefinedCursor) {
  // Leaves the pointer over the root window, whose cursor is the one DefineCursor changes.
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, 500, 500);
  DefineCursor(3, 2, 1);
  CursorImage image;
  ASSERT_TRUE(cursor_->CurrentImage(image));
  ExpectCursor(image, 3, 2, 1);
  const uint64_t serial = image.serial;

  ASSERT_TRUE(cursor_->CurrentImage(image));
  // A reader can rely on the serial to skip a picture it already has.
  EXPECT_EQ(image.serial, serial) << "unchanged cursor, same picture";

  // Differs from the first cursor in its columns and its hot spot, so the old picture cannot pass
  // for the new one.
  DefineCursor(6, 4, 3);
  // The change reaches the source as an XFixes event; look until it has come.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (image.serial == serial && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(cursor_->CurrentImage(image));
  }
  // If the time ran out, the image is still the first cursor and this check fails.
  ExpectCursor(image, 6, 4, 3);
}

}  // namespace
}  // namespace qvplatform
