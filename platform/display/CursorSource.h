// The mouse cursor: its picture and where it is. One source belongs to one
// thread at a time (the capturing thread).
#pragma once

#include "platform/display/DisplayTypes.h"

namespace qvplatform {

class CursorSource {
 public:
  virtual ~CursorSource() = default;

  // The cursor's current picture; false when there is none to be had. The
  // image's buffer is reused, so asking every frame allocates nothing while
  // the cursor keeps its size.
  virtual bool CurrentImage(CursorImage& image) = 0;

  // The hot spot's position in desktop pixels (top left origin).
  virtual bool Position(int32_t& x, int32_t& y) = 0;
};

}  // namespace qvplatform
