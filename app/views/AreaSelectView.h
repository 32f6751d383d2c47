#ifndef APP_VIEWS_AREASELECTVIEW_H_
#define APP_VIEWS_AREASELECTVIEW_H_

#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/core/AreaGeometry.h"
#include "app/core/AreaSelection.h"
#include "app/core/AreaSelectionFace.h"
#include "app/core/ScreenList.h"

class NotificationTranslatorApple;
class QLabel;
class QScreen;

// The area selection's window: frameless, on top, over the visible frame of
// the mirrored screen, faintly white (white where the X server cannot show
// translucency), with the chosen rectangle in blue and a line at the top
// that says what to do. Its mouse events and Escape go to the
// AreaSelection, which posts the area.
//
// Qt's coordinates grow downward, the selection's upward: the view turns
// one into the other, and nothing else does. Screen coordinates with y
// upward have their origin at the bottom of the primary screen.
//
// Threads: the interface thread (Qt's).
class AreaSelectView : public QWidget, public AreaSelectionFace {
 public:
  // The screen whose visible frame is `frame`, as the display modes chose
  // it (in extend mode the virtual monitor, wherever it is listed). Null,
  // and logged, when no screen shows that frame now.
  static QScreen* ScreenShowing(const ScreenFrame& frame);

  // `in_use` is the area the capture has now; `cancelled` leaves area mode
  // when Escape cancels the choice.
  AreaSelectView(QScreen* screen, NotificationTranslatorApple* notifications,
                 const MirrorAreaOptions& in_use = MirrorAreaOptions(),
                 std::function<void()> cancelled = nullptr);

  // Shows the window over the screen's visible frame.
  void Open();

  AreaSelection& selection() { return *selection_; }
  QLabel* hint() { return hint_; }
  // A point of this widget in the selection's screen coordinates.
  AreaPoint ToSelection(const QPointF& local) const;

  // AreaSelectionFace
  void SetAreaCursor(AreaCursor cursor) override;
  void Redisplay() override;
  void CloseSelection() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void MakeHint();

  QRect visible_frame_;  // Qt's coordinates
  QColor background_;
  std::unique_ptr<AreaSelection> selection_;
  QLabel* hint_ = nullptr;
};

#endif  // APP_VIEWS_AREASELECTVIEW_H_
