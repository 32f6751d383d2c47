// The display model's cursor, as DisplayModel::SetCursor and
// SetCursorPosition left it.
#pragma once

#include "platform/display/CursorSource.h"

namespace qvplatform {

class DisplayModel;

class ModelCursorSource : public CursorSource {
 public:
  // `model` outlives the source.
  explicit ModelCursorSource(DisplayModel& model) : model_(model) {}

  bool CurrentImage(CursorImage& image) override;
  bool Position(int32_t& x, int32_t& y) override;

 private:
  DisplayModel& model_;
};

}  // namespace qvplatform
