#ifndef APP_VIEWS_QTSCREENLIST_H_
#define APP_VIEWS_QTSCREENLIST_H_

#include <QObject>
#include <functional>
#include <vector>

#include "app/core/ScreenList.h"

class QScreen;

// The desktop's screens as Qt sees them, the primary screen first. Qt tells
// of screens that come and go; `on_screens_changed` then runs.
//
// Threads: the interface thread (Qt's), which also runs the callback.
class QtScreenList : public QObject, public ScreenList {
  Q_OBJECT

 public:
  // Needs the QGuiApplication.
  QtScreenList();

  std::vector<ScreenFrame> VisibleFrames() const override;
  std::vector<ScreenFrame> WholeFrames() const override;
  // Qt's screens in the order of VisibleFrames.
  static std::vector<QScreen*> Screens();

  std::function<void()> on_screens_changed;

 private:
  void ScreensChanged();
};

#endif  // APP_VIEWS_QTSCREENLIST_H_
