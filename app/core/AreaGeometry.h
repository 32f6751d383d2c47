#ifndef APP_CORE_AREAGEOMETRY_H_
#define APP_CORE_AREAGEOMETRY_H_

// Points and rectangles of the area selection, in points with y growing
// upward (a rectangle's origin is its bottom-left corner).
struct AreaPoint {
  double x = 0;
  double y = 0;
};

struct AreaRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The mirror area as the capture's options hold it: whole points on the
// chosen display, the top measured down from the display's top. All zero
// until an area is first chosen.
struct MirrorAreaOptions {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

#endif  // APP_CORE_AREAGEOMETRY_H_
