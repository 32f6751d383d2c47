/*
 * Passes both cursor questions straight to the display model and keeps no state of its own.
 */
#include "platform/display/ModelCursorSource.h"

#include "platform/display/DisplayModel.h"

namespace qvplatform {

bool ModelCursorSource::CurrentImage(CursorImage& image) { return model_.CopyCursor(image); }

bool ModelCursorSource::Position(int32_t& x, int32_t& y) { return model_.CursorPosition(x, y); }

}  // namespace qvplatform
