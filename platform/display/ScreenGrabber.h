// Takes pictures of a display. One grabber belongs to one thread at a time
// (the capturing thread); it keeps its buffers from grab to grab.
#pragma once

#include "platform/display/DisplayTypes.h"

namespace qvplatform {

class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;

  // Grabs `area` of `display` (relative to the display's top left corner).
  // On success `image` points into the grabber's own buffer, valid until the
  // next grab or the grabber's end. Fails for an unknown display and for an
  // area that is empty or not inside the display.
  virtual bool Grab(DisplayId display, const DisplayRect& area, ScreenImage& image) = 0;

  // The whole display.
  bool GrabDisplay(DisplayId display, ScreenImage& image);

 protected:
  // The display's size in pixels at the moment, zero when it is unknown.
  virtual DisplayRect PixelBounds(DisplayId display) = 0;
};

}  // namespace qvplatform
