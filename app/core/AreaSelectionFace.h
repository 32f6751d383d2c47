#ifndef APP_CORE_AREASELECTIONFACE_H_
#define APP_CORE_AREASELECTIONFACE_H_

// The cursors of the area selection's zones.
enum class AreaCursor { kOpenHand, kArrow, kResizeUpDown, kResizeLeftRight, kCrosshair };

// What the area selection asks of its window. Called on the interface
// thread, from inside the window's own mouse handlers.
class AreaSelectionFace {
 public:
  virtual ~AreaSelectionFace() = default;
  virtual void SetAreaCursor(AreaCursor cursor) = 0;
  // The rectangle changed: paint it anew (the old one goes with the repaint).
  virtual void Redisplay() = 0;
  // Closes the window; it must not be destroyed from inside this call.
  virtual void CloseSelection() = 0;
};

#endif  // APP_CORE_AREASELECTIONFACE_H_
