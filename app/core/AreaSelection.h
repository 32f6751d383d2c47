#ifndef APP_CORE_AREASELECTION_H_
#define APP_CORE_AREASELECTION_H_

#include <functional>

#include "app/core/AreaGeometry.h"
#include "app/core/AreaSelectionFace.h"

class NotificationTranslatorApple;

// The rectangle the user draws on the mirrored display, moves, and resizes
// by its edges and corners; every change is posted at once as the mirror
// area options, which the capture follows. A double click inside the
// rectangle (or outside it) posts it a last time and closes the window;
// Escape cancels: the area the capture had before is posted again, area
// mode ends, and the window closes.
//
// Coordinates: the rectangle is in points relative to the visible area's
// origin, y growing upward; mouse locations, the visible area and the
// display's bounds are in screen coordinates with y growing upward.
//
// Threads: everything runs on the interface thread, called from the
// window's mouse handlers; posting reaches the capture's options
// synchronously.
class AreaSelection {
 public:
  // CursorPosition's zones.
  enum Zone {
    kInside = 0,
    kElsewhere = 1,
    kTopEdge = 2,
    kBottomEdge = 3,
    kLeftEdge = 4,
    kRightEdge = 5,
    kTopLeft = 6,
    kTopRight = 7,
    kBottomLeft = 8,
    kBottomRight = 9,
  };
  // What a drag does (SetClickAction).
  enum Action {
    kNoClick = 0,
    kMove = 1,
    kNoAction = 2,
    kMoveTop = 3,
    kMoveBottom = 4,
    kMoveLeft = 5,
    kMoveTopLeft = 6,
    kMoveBottomLeft = 7,
    kMoveRight = 8,
    kMoveTopRight = 9,
    kMoveBottomRight = 10,
  };

  static constexpr double kMargin = 10;
  static constexpr const char* kLeftOption = "QV_Desktop_MirrorArea_Left";
  static constexpr const char* kTopOption = "QV_Desktop_MirrorArea_Top";
  static constexpr const char* kWidthOption = "QV_Desktop_MirrorArea_Width";
  static constexpr const char* kHeightOption = "QV_Desktop_MirrorArea_Height";
  static constexpr const char* kChangeOption = "QV_Desktop_MirrorArea_Change";
  // What the window says on it.
  static constexpr const char* kHint =
      "Drag to choose the area, double-click inside it to accept, Esc to cancel";

  struct Services {
    AreaSelectionFace* view = nullptr;
    NotificationTranslatorApple* notifications = nullptr;
    // Leaves area mode, once a cancel has posted the area back.
    std::function<void()> cancelled;
  };

  // `visible_area` is the chosen display's visible frame, `display` the
  // same display's bounds; the posted area is measured on that display.
  // `in_use` is the area the capture has while the window opens.
  AreaSelection(const Services& services, const AreaRect& visible_area, const AreaRect& display,
                const MirrorAreaOptions& in_use = MirrorAreaOptions());

  // The window's mouse events, at the mouse location. After the window has
  // been closed they do nothing.
  void MouseDown(const AreaPoint& mouse, int click_count);
  void MouseDragged(const AreaPoint& mouse);
  void MouseUp();
  void MouseMoved();
  // Escape. After the window has been closed it does nothing.
  void Cancel();

  // Sets the zone's cursor and returns the zone.
  int CursorPosition(const AreaPoint& mouse);
  // The action of the zone under the mouse becomes the current one.
  void SetClickAction(const AreaPoint& mouse);
  void DrawSelection(const AreaPoint& mouse);
  void DragSelection(const AreaPoint& mouse);
  void ResizeSelection(const AreaPoint& mouse);
  void PostCapturedAreaInfo();

  const AreaRect& visible_area() const { return visible_area_; }
  bool rectangle_drawn() const { return rectangle_drawn_; }
  bool closed() const { return closed_; }
  // The area the capture has now: the last one posted, or the one it had
  // before when nothing was posted or the choice was cancelled.
  MirrorAreaOptions AreaInUse() const;
  int current_action() const { return current_action_; }
  AreaPoint top_left() const { return top_left_; }
  AreaPoint bottom_right() const { return bottom_right_; }
  double width() const { return width_; }
  double height() const { return height_; }
  // Whether a rectangle is on the screen to be painted.
  bool HasOutline() const { return outlined_; }
  // The rectangle as painted: left, bottom, and the size in whole points.
  AreaRect Outline() const;

 private:
  AreaPoint Relative(const AreaPoint& mouse) const;
  int ZoneAt(const AreaPoint& relative) const;
  void UpdateSize();
  void Post(const char* name, int value);
  void Post(const MirrorAreaOptions& area);

  Services services_;
  AreaRect visible_area_;
  AreaRect display_;
  bool mouse_click_ = false;
  AreaPoint click_point_;
  bool rectangle_drawn_ = false;
  AreaPoint top_left_;
  AreaPoint bottom_right_;
  double width_ = 0;
  double height_ = 0;
  AreaPoint drag_click_relative_;
  int current_action_ = kNoClick;
  bool outlined_ = false;
  bool closed_ = false;
  bool cancelled_ = false;
  const MirrorAreaOptions in_use_before_;
  MirrorAreaOptions last_posted_;
  bool posted_ = false;
};

#endif  // APP_CORE_AREASELECTION_H_
