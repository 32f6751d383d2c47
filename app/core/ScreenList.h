#ifndef APP_CORE_SCREENLIST_H_
#define APP_CORE_SCREENLIST_H_

#include <vector>

// One screen's frame in desktop pixels with the origin at the top left: the
// whole screen, or its visible part (without the desktop's panels).
struct ScreenFrame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The desktop's screens as the display modes see them. Read on the
// interface thread.
class ScreenList {
 public:
  virtual ~ScreenList() = default;
  // The main screen's first; empty without a screen.
  virtual std::vector<ScreenFrame> VisibleFrames() const = 0;
  // The whole screens, in the same order.
  virtual std::vector<ScreenFrame> WholeFrames() const = 0;
};

#endif  // APP_CORE_SCREENLIST_H_
