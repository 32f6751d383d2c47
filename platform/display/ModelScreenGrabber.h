// Grabs the display model's pictures: every pixel holds DisplayModel::PixelAt
// of its own place on the desktop.
#pragma once

#include <vector>

#include "platform/display/ScreenGrabber.h"

namespace qvplatform {

class DisplayModel;

class ModelScreenGrabber : public ScreenGrabber {
 public:
  // `model` outlives the grabber.
  explicit ModelScreenGrabber(DisplayModel& model) : model_(model) {}

  bool Grab(DisplayId display, const DisplayRect& area, ScreenImage& image) override;

 protected:
  DisplayRect PixelBounds(DisplayId display) override;

 private:
  DisplayModel& model_;
  std::vector<uint32_t> buffer_;  // grows to the largest grab, then is reused
};

}  // namespace qvplatform
