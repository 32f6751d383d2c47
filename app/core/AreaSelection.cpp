/*
 * Turns mouse events into a rectangle and posts it in the display's coordinates. Until the first
 * mouse-up, dragging draws a new rectangle; after that, a press picks an action from the zone
 * under the mouse and the drags that follow move or resize by it. The two corners are the main
 * state, and the width and height are derived from them and must be refreshed when a corner moves
 * alone. Double click and cancel both set the closed flag, after which the mouse handlers that
 * change state return at once.
 */
#include "app/core/AreaSelection.h"

#include <algorithm>
#include <cmath>

#include "app/bridges/NotificationTranslatorApple.h"
#include "base/LogMessage.h"

namespace {

// A zone's cursor and the action a press there starts. The zone number is used as the index with
// no range check, so the rows must keep the order of Zone. Action numbers run in a different
// order: the top right corner is zone 7 but action 9.
struct ZoneLook {
  AreaCursor cursor;
  int action;
};

// Indexed by zone.
const ZoneLook kZones[] = {
    {AreaCursor::kOpenHand, AreaSelection::kMove},
    {AreaCursor::kArrow, AreaSelection::kNoAction},
    {AreaCursor::kResizeUpDown, AreaSelection::kMoveTop},
    {AreaCursor::kResizeUpDown, AreaSelection::kMoveBottom},
    {AreaCursor::kResizeLeftRight, AreaSelection::kMoveLeft},
    {AreaCursor::kResizeLeftRight, AreaSelection::kMoveRight},
    {AreaCursor::kCrosshair, AreaSelection::kMoveTopLeft},
    {AreaCursor::kCrosshair, AreaSelection::kMoveTopRight},
    {AreaCursor::kCrosshair, AreaSelection::kMoveBottomLeft},
    {AreaCursor::kCrosshair, AreaSelection::kMoveBottomRight},
};

struct MovedEdges {
  bool left = false;
  bool right = false;
  bool top = false;
  bool bottom = false;
};

// A corner action moves two edges. Actions that are not a resize give no edges, which
// ResizeSelection takes as nothing to change.
MovedEdges EdgesOf(int action) {
  MovedEdges e;
  switch (action) {
    case AreaSelection::kMoveLeft: e.left = true; break;
    case AreaSelection::kMoveRight: e.right = true; break;
    case AreaSelection::kMoveTop: e.top = true; break;
    case AreaSelection::kMoveBottom: e.bottom = true; break;
    case AreaSelection::kMoveTopLeft: e.top = e.left = true; break;
    case AreaSelection::kMoveBottomLeft: e.bottom = e.left = true; break;
    case AreaSelection::kMoveTopRight: e.top = e.right = true; break;
    case AreaSelection::kMoveBottomRight: e.bottom = e.right = true; break;
    default: break;
  }
  return e;
}

// Strictly less than the margin: a point exactly 10 away is not near, and ZoneAt's inclusive
// limits take it up instead.
bool Near(double a, double b) { return std::fabs(a - b) < AreaSelection::kMargin; }

// Where a side of `size` may start on an extent: as asked, pinned at 0, or
// pinned so that it ends at the extent.
double PinnedStart(double wanted, double size, double extent) {
  if (wanted <= 0) return 0;
  // With a size of 200 on an extent of 1000, a wanted start of 850 would end at 1050 and becomes
  // 800.
  if (wanted + size > extent) return extent - size;
  return wanted;
}

}  // namespace

AreaSelection::AreaSelection(const Services& services, const AreaRect& visible_area,
                             const AreaRect& display, const MirrorAreaOptions& in_use)
    : services_(services), visible_area_(visible_area), display_(display), in_use_before_(in_use) {}

AreaPoint AreaSelection::Relative(const AreaPoint& mouse) const {
  return {mouse.x - visible_area_.x, mouse.y - visible_area_.y};
}

void AreaSelection::MouseDown(const AreaPoint& mouse, int click_count) {
  if (closed_) return;
  SetClickAction(mouse);
  mouse_click_ = true;
  click_point_ = mouse;
  if (rectangle_drawn_) {
    // The grip is measured from the bottom left corner, the one DragSelection pins first. Pressing
    // at x 130 on a rectangle that starts at 100 keeps 30, so dragging to 180 starts it at 150.
    UpdateSize();
    drag_click_relative_ = {mouse.x - visible_area_.x - top_left_.x,
                            mouse.y - visible_area_.y - bottom_right_.y};
  }
  const bool on_no_edge = current_action_ == kMove || current_action_ == kNoAction;
  if (click_count > 1 && on_no_edge && rectangle_drawn_) {
    PostCapturedAreaInfo();
    services_.view->SetAreaCursor(AreaCursor::kArrow);
    // Set before the window is told to close, so the mouse-up that ends this double click neither
    // posts again nor touches the view.
    closed_ = true;
    services_.view->CloseSelection();
  }
}

void AreaSelection::MouseDragged(const AreaPoint& mouse) {
  if (closed_) return;
  if (!rectangle_drawn_) {
    if (mouse_click_) DrawSelection(mouse);
    return;
  }
  // Only the cursor follows the zone here. The action stays the one chosen at the press, so a fast
  // drag that leaves the edge goes on resizing it.
  CursorPosition(mouse);
  if (current_action_ == kMove) {
    DragSelection(mouse);
  } else if (current_action_ != kNoAction) {
    ResizeSelection(mouse);
  }
}

void AreaSelection::MouseUp() {
  if (closed_) return;
  // From here on drags move or resize; nothing sets this back, so one selection draws only one new
  // rectangle.
  rectangle_drawn_ = true;
  mouse_click_ = false;
  current_action_ = kNoClick;
  services_.view->SetAreaCursor(AreaCursor::kArrow);
  PostCapturedAreaInfo();
}

void AreaSelection::MouseMoved() { LOG(LS_INFO) << "mouseMoved"; }

void AreaSelection::Cancel() {
  if (closed_) return;
  // Posted back before area mode ends: the capture takes up a posted area
  // whatever the mode.
  if (posted_) Post(in_use_before_);
  // Both flags are set before the callback runs, so a second cancel from inside it does nothing
  // and AreaInUse already gives the earlier area.
  closed_ = true;
  cancelled_ = true;
  if (services_.cancelled) services_.cancelled();
  services_.view->SetAreaCursor(AreaCursor::kArrow);
  services_.view->CloseSelection();
}

MirrorAreaOptions AreaSelection::AreaInUse() const {
  return posted_ && !cancelled_ ? last_posted_ : in_use_before_;
}

int AreaSelection::ZoneAt(const AreaPoint& r) const {
  const double left = top_left_.x;
  const double top = top_left_.y;
  const double right = bottom_right_.x;
  const double bottom = bottom_right_.y;
  // For a rectangle from 100 to 200 in height this spans 110 to 190, ends included, and leaves the
  // rest to the corners. Under 20 points high it can't hold at all, so only corners, the top and
  // bottom edges and elsewhere remain.
  const bool between_corners = r.y >= bottom + kMargin && r.y <= top - kMargin;
  const bool across = r.x > left - kMargin && r.x < right + kMargin;
  // The order settles the overlaps of a small rectangle.
  if (Near(r.x, left) && between_corners) return kLeftEdge;
  // Left is tested before right and top before bottom. In a rectangle 15 wide, a point 7 from the
  // left is also near the right side, and counts as left.
  if (Near(r.x, left) && Near(r.y, top)) return kTopLeft;
  if (Near(r.x, left) && Near(r.y, bottom)) return kBottomLeft;
  if (Near(r.x, right) && between_corners) return kRightEdge;
  if (Near(r.x, right) && Near(r.y, top)) return kTopRight;
  if (Near(r.x, right) && Near(r.y, bottom)) return kBottomRight;
  if (Near(r.y, top) && across) return kTopEdge;
  if (Near(r.y, bottom) && across) return kBottomEdge;
  if (r.x >= left + kMargin && r.x <= right - kMargin && between_corners) return kInside;
  return kElsewhere;
}

int AreaSelection::CursorPosition(const AreaPoint& mouse) {
  const int zone = ZoneAt(Relative(mouse));
  services_.view->SetAreaCursor(kZones[zone].cursor);
  return zone;
}

void AreaSelection::SetClickAction(const AreaPoint& mouse) {
  current_action_ = kZones[CursorPosition(mouse)].action;
}

// The height is top minus bottom because y grows upward.
void AreaSelection::UpdateSize() {
  width_ = bottom_right_.x - top_left_.x;
  height_ = top_left_.y - bottom_right_.y;
}

// Taking the smaller and larger coordinate lets the drag go in any direction: from (300, 200) to
// (100, 260), with the visible area at the origin, the top left is (100, 260) and the bottom right
// (300, 200). Nothing is posted here; MouseUp posts the result.
void AreaSelection::DrawSelection(const AreaPoint& mouse) {
  services_.view->SetAreaCursor(AreaCursor::kArrow);
  top_left_.x = std::min(mouse.x, click_point_.x) - visible_area_.x;
  bottom_right_.x = std::max(mouse.x, click_point_.x) - visible_area_.x;
  top_left_.y = std::max(mouse.y, click_point_.y) - visible_area_.y;
  bottom_right_.y = std::min(mouse.y, click_point_.y) - visible_area_.y;
  UpdateSize();
  outlined_ = true;
  services_.view->Redisplay();
}

// The size is held fixed and the far corner is computed from the pinned one, so pushing against
// the visible area's border stops the rectangle without shrinking it.
void AreaSelection::DragSelection(const AreaPoint& mouse) {
  const AreaPoint r = Relative(mouse);
  top_left_.x = PinnedStart(r.x - drag_click_relative_.x, width_, visible_area_.width);
  bottom_right_.x = top_left_.x + width_;
  bottom_right_.y = PinnedStart(r.y - drag_click_relative_.y, height_, visible_area_.height);
  top_left_.y = bottom_right_.y + height_;
  outlined_ = true;
  services_.view->Redisplay();
  PostCapturedAreaInfo();
}

void AreaSelection::ResizeSelection(const AreaPoint& mouse) {
  const AreaPoint r = Relative(mouse);
  const MovedEdges edges = EdgesOf(current_action_);
  // Each moved edge keeps the rectangle at least a margin wide and high,
  // and inside the visible area.
  const bool left_ok = mouse.x > visible_area_.x && r.x < bottom_right_.x - kMargin;
  const bool right_ok = r.x > top_left_.x + kMargin && r.x < visible_area_.width;
  const bool top_ok = r.y > bottom_right_.y + kMargin && r.y < visible_area_.height;
  const bool bottom_ok = mouse.y > visible_area_.y && r.y < top_left_.y - kMargin;
  // A corner drag moves both its edges or neither. A refused position is dropped, not clamped:
  // with the right edge at 300, the left edge may go to 289 but not to 290, and stays where it was
  // last accepted.
  const bool allowed = (!edges.left || left_ok) && (!edges.right || right_ok) &&
                       (!edges.top || top_ok) && (!edges.bottom || bottom_ok);
  const bool moves = edges.left || edges.right || edges.top || edges.bottom;
  if (allowed && moves) {
    if (edges.left) top_left_.x = r.x;
    if (edges.right) bottom_right_.x = r.x;
    if (edges.top) top_left_.y = r.y;
    if (edges.bottom) bottom_right_.y = r.y;
    UpdateSize();
    outlined_ = true;
    services_.view->Redisplay();
  }
  PostCapturedAreaInfo();
}

// The size is cut to whole points just as the posted width and height are, while the origin keeps
// its fraction.
AreaRect AreaSelection::Outline() const {
  return {top_left_.x, bottom_right_.y, std::trunc(width_), std::trunc(height_)};
}

void AreaSelection::Post(const char* name, int value) {
  services_.notifications->PostNotification(name, {{"VALUE", UiValue::Int32(value)}});
}

// The change flag goes last, so all four values are already in place when it arrives.
void AreaSelection::Post(const MirrorAreaOptions& area) {
  Post(kLeftOption, area.left);
  Post(kTopOption, area.top);
  Post(kWidthOption, area.width);
  Post(kHeightOption, area.height);
  services_.notifications->PostNotification(kChangeOption, {{"VALUE", UiValue::Bool(true)}});
}

void AreaSelection::PostCapturedAreaInfo() {
  // Measured on the chosen display itself: from its left edge, and down
  // from its top edge, as the capture of that display expects.
  const int visible_left_on_display = static_cast<int>(visible_area_.x - display_.x);
  const int visible_bottom_on_display = static_cast<int>(visible_area_.y - display_.y);
  MirrorAreaOptions area;
  area.left = static_cast<int>(top_left_.x) + visible_left_on_display;
  // Turns a height above the visible area's bottom into a distance below the display's top. On a
  // display 1080 high whose visible area starts 40 above its bottom, a top edge at 900 gives 1080
  // - 900 - 40 = 140.
  area.top = static_cast<int>(display_.height) - static_cast<int>(top_left_.y) -
             visible_bottom_on_display;
  area.width = static_cast<int>(width_);
  area.height = static_cast<int>(height_);
  Post(area);
  // Kept for AreaInUse; the flag also tells Cancel that there is a posted area to undo.
  last_posted_ = area;
  posted_ = true;
}
