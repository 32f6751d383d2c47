/*
 * Turns a whole-display grab into a Grab from 0,0 over PixelBounds' size, refusing an empty size.
 */
#include "platform/display/ScreenGrabber.h"

namespace qvplatform {

bool ScreenGrabber::GrabDisplay(DisplayId display, ScreenImage& image) {
  const DisplayRect bounds = PixelBounds(display);
  if (bounds.width <= 0 || bounds.height <= 0) return false;
  return Grab(display, DisplayRect{0, 0, bounds.width, bounds.height}, image);
}

}  // namespace qvplatform
