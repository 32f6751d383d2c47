/*
 * Lists the screens' rectangles and forwards Qt's added and removed signals to one callback. Both
 * frame lists are built from Screens, so the same index means the same screen in each, as long as
 * the screens have not changed between the calls.
 */
#include "app/views/QtScreenList.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

ScreenFrame FrameOf(const QRect& frame) { return {frame.x(), frame.y(), frame.width(), frame.height()}; }

}  // namespace

QtScreenList::QtScreenList() {
  connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen*) { ScreensChanged(); });
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen*) { ScreensChanged(); });
}

std::vector<QScreen*> QtScreenList::Screens() {
  std::vector<QScreen*> screens;
  QScreen* primary = QGuiApplication::primaryScreen();
  // Without a primary screen the list is empty, and so are both frame lists.
  if (!primary) return screens;
  screens.push_back(primary);
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) screens.push_back(screen);
  }
  return screens;
}

std::vector<ScreenFrame> QtScreenList::VisibleFrames() const {
  std::vector<ScreenFrame> frames;
  for (const QScreen* screen : Screens()) frames.push_back(FrameOf(screen->availableGeometry()));
  return frames;
}

std::vector<ScreenFrame> QtScreenList::WholeFrames() const {
  std::vector<ScreenFrame> frames;
  // Unlike availableGeometry, geometry includes the areas reserved by panels and docks.
  for (const QScreen* screen : Screens()) frames.push_back(FrameOf(screen->geometry()));
  return frames;
}

void QtScreenList::ScreensChanged() {
  if (on_screens_changed) on_screens_changed();
}
