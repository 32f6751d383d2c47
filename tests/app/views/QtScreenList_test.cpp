// The screen list on the offscreen platform, with the screens a platform
// configuration gives it.
#include "app/views/QtScreenList.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <string>

#include "tests/app/views/OffscreenApp.h"

namespace {

TEST(QtScreenListTest, ThePrimaryScreenComesFirstWithItsVisibleFrame) {
  // Two screens, the primary one second in the platform's list.
  char path[] = "/tmp/qv-screens-XXXXXX.json";
  // The 5 is the length of ".json", so mkstemps fills in the six X's before that suffix, writing
  // into path itself.
  const int fd = mkstemps(path, 5);
  ASSERT_GE(fd, 0);
  close(fd);
  // The temporary stream is destroyed at the end of this statement, which flushes the JSON to disk
  // before Qt has to read it.
  std::ofstream(path) << R"({"screens": [
      {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96,
       "logicalBaseDpi": 96, "dpr": 1},
      {"name": "main", "x": 1280, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96,
       "logicalBaseDpi": 96, "dpr": 1}]})";
  // Qt picks its platform plugin when the application object is constructed, so this must be set
  // before that.
  setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + path).c_str(), 1);
  OffscreenApp();
  std::remove(path);
  ASSERT_EQ(2, QGuiApplication::screens().size());

  QtScreenList screens;
  const std::vector<ScreenFrame> frames = screens.VisibleFrames();
  ASSERT_EQ(2u, frames.size());
  const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(primary.x(), frames[0].x);
  EXPECT_EQ(primary.width(), frames[0].width);
  EXPECT_EQ(primary.height(), frames[0].height);
  // The configured screens start at x 0 and 1280, so equal values would mean one screen was listed
  // twice.
  EXPECT_NE(frames[0].x, frames[1].x);
}

}  // namespace
