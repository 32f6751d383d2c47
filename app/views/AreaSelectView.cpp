/*
 * Lays a window over one screen's visible frame and turns Qt's mouse and key events into calls on
 * an AreaSelection, which answers through the AreaSelectionFace methods. Positions pass through
 * ToSelection on the way in, and paintEvent flips the outline back on the way out. The constructor
 * builds the selection and only Open shows the window, so events and paints find it there without
 * a null check.
 */
#include "app/views/AreaSelectView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "app/views/QtScreenList.h"
#include "app/views/X11Compositing.h"
#include "base/LogMessage.h"

namespace {

constexpr int kLineWidth = 5;
const QColor kTranslucentBackground(255, 255, 255, 51);  // white at alpha 0.2
const QColor kOpaqueBackground(255, 255, 255);
const QColor kLine(0, 0, 255);
constexpr int kHintMargin = 12;

// Where y = 0 lies in Qt's coordinates for the selection's upward y.
int UpwardOrigin() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? primary->geometry().y() + primary->geometry().height() : 0;
}

// The rectangle's lower edge becomes its y. With a primary screen 1080 high at y = 0, a frame at y
// = 30 with height 1000 gets 1080 - 1030 = 50.
AreaRect Upward(const QRect& r) {
  return {static_cast<double>(r.x()), static_cast<double>(UpwardOrigin() - (r.y() + r.height())),
          static_cast<double>(r.width()), static_cast<double>(r.height())};
}

// An X server without a compositing manager shows translucent pixels as
// they are stored, which turns faint white into dark grey: white is then
// the better background.
bool CanBeTranslucent() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // Without the native interface the answer is no, which gives the opaque background.
  return x11 && X11CompositingActive(x11->display());
}

Qt::CursorShape ShapeOf(AreaCursor cursor) {
  switch (cursor) {
    case AreaCursor::kOpenHand: return Qt::OpenHandCursor;
    case AreaCursor::kResizeUpDown: return Qt::SizeVerCursor;
    case AreaCursor::kResizeLeftRight: return Qt::SizeHorCursor;
    case AreaCursor::kCrosshair: return Qt::CrossCursor;
    case AreaCursor::kArrow: break;
  }
  return Qt::ArrowCursor;
}

}  // namespace

QScreen* AreaSelectView::ScreenShowing(const ScreenFrame& frame) {
  const QRect wanted(frame.x, frame.y, frame.width, frame.height);
  for (QScreen* screen : QtScreenList::Screens()) {
    // Only an exact match counts: a frame read before a panel moved or a screen changed finds
    // none, and the caller gets null.
    if (screen->availableGeometry() == wanted) return screen;
  }
  LOG(LS_WARNING) << "AreaSelectView: no screen shows " << frame.width << "x" << frame.height << " at " << frame.x
                  << "," << frame.y << " to choose an area on";
  return nullptr;
}

AreaSelectView::AreaSelectView(QScreen* screen, NotificationTranslatorApple* notifications,
                               const MirrorAreaOptions& in_use, std::function<void()> cancelled)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      visible_frame_(screen->availableGeometry()),
      background_(CanBeTranslucent() ? kTranslucentBackground : kOpaqueBackground) {
  // Qt needs this before the window is first shown, as it decides whether the window has an alpha
  // channel.
  if (background_.alpha() < 255) setAttribute(Qt::WA_TranslucentBackground);
  setScreen(screen);
  setGeometry(visible_frame_);
  AreaSelection::Services services;
  services.view = this;
  services.notifications = notifications;
  services.cancelled = std::move(cancelled);
  selection_ = std::make_unique<AreaSelection>(services, Upward(visible_frame_), Upward(screen->geometry()),
                                               in_use);
  MakeHint();
}

// Dark and opaque enough to read on the faint white, and no obstacle to
// the mouse: a drag may start under it, and the cursor there is the
// area's zone cursor.
void AreaSelectView::MakeHint() {
  hint_ = new QLabel(QString::fromUtf8(AreaSelection::kHint), this);
  hint_->setObjectName("hint");
  hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
  hint_->setStyleSheet("QLabel { background: rgba(0, 0, 0, 180); color: white; padding: 6px 12px; }");
  hint_->adjustSize();
  hint_->move((visible_frame_.width() - hint_->width()) / 2, kHintMargin);
}

void AreaSelectView::Open() {
  setGeometry(visible_frame_);
  show();
  raise();
  activateWindow();
}

// Local y is measured down from the window's top edge. With a visible area at y = 50 and 1000
// high, a local y of 200 gives 50 + 1000 - 200 = 850.
AreaPoint AreaSelectView::ToSelection(const QPointF& local) const {
  const AreaRect& visible = selection_->visible_area();
  return {visible.x + local.x(), visible.y + visible.height - local.y()};
}

void AreaSelectView::SetAreaCursor(AreaCursor cursor) { setCursor(ShapeOf(cursor)); }

void AreaSelectView::Redisplay() { update(); }

// WA_DeleteOnClose is not set, so closing only hides the window and selection() can still be read.
void AreaSelectView::CloseSelection() { close(); }

void AreaSelectView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode writes the background's alpha as it is, so repeated paints do not add up to a
  // denser white.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), background_);
  if (!selection_->HasOutline()) return;
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const AreaRect outline = selection_->Outline();
  const double height = selection_->visible_area().height;
  painter.setPen(QPen(kLine, kLineWidth));
  painter.setBrush(Qt::NoBrush);
  // The outline counts from the window's bottom left corner, so only y is flipped and no screen
  // offset is taken off. In a height of 1000, an outline at y = 100 and 300 high is drawn from
  // 600.
  painter.drawRect(QRectF(outline.x, height - (outline.y + outline.height), outline.width, outline.height));
}

void AreaSelectView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  selection_->MouseDown(ToSelection(event->position()), 1);
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so the click
// count of 2 is passed on from here.
void AreaSelectView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  selection_->MouseDown(ToSelection(event->position()), 2);
}

void AreaSelectView::mouseMoveEvent(QMouseEvent* event) {
  // A move event's button() is always NoButton; the held ones are in buttons().
  if (event->buttons() & Qt::LeftButton) {
    selection_->MouseDragged(ToSelection(event->position()));
  } else {
    selection_->MouseMoved();
  }
}

void AreaSelectView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  selection_->MouseUp();
}

void AreaSelectView::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    QWidget::keyPressEvent(event);
    return;
  }
  selection_->Cancel();
}
