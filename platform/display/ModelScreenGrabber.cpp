/*
 * Makes up a screen picture by asking the model for the colour of each place in the area, and
 * hands out a pointer into a buffer that the next grab overwrites.
 */
#include "platform/display/ModelScreenGrabber.h"

#include "platform/display/DisplayModel.h"

namespace qvplatform {

DisplayRect ModelScreenGrabber::PixelBounds(DisplayId display) {
  return model_.PixelBounds(display);
}

bool ModelScreenGrabber::Grab(DisplayId display, const DisplayRect& area, ScreenImage& image) {
  const DisplayRect bounds = model_.PixelBounds(display);
  // The area counts from the display's own corner, so it is tested against a rectangle at 0,0. A
  // display of zero size fails here for every area.
  if (area.width <= 0 || area.height <= 0 ||
      !DisplayRect{0, 0, bounds.width, bounds.height}.Contains(area)) {
    return false;
  }
  const size_t count = size_t(area.width) * size_t(area.height);
  if (buffer_.size() < count) buffer_.resize(count);
  uint32_t* out = buffer_.data();
  // With a display at x 1920 and an area at x 10, column 5 asks for desktop x 1935.
  for (int32_t row = 0; row < area.height; ++row) {
    for (int32_t column = 0; column < area.width; ++column) {
      *out++ = DisplayModel::PixelAt(bounds.x + area.x + column, bounds.y + area.y + row);
    }
  }
  image.pixels = reinterpret_cast<const uint8_t*>(buffer_.data());
  image.width = area.width;
  image.height = area.height;
  image.rowPitch = uint32_t(area.width) * 4;
  return true;
}

}  // namespace qvplatform
