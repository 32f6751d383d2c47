// Puts CRTCs in new modes and places, growing or shrinking the X screen to
// the smallest size holding every CRTC, as one grab of the server so that
// other clients see only the final arrangement.
#pragma once

#include <vector>

#include "platform/display/XRandRState.h"

struct _XDisplay;

namespace qvplatform {

class XRandRConfigurator {
 public:
  struct Placement {
    uint32_t crtc;
    uint32_t mode;
    int32_t x;
    int32_t y;
    // Empty: the outputs the CRTC shows now. A mode of 0 switches it off.
    std::vector<uint32_t> outputs = {};
  };

  XRandRConfigurator(_XDisplay* display, unsigned long root) : display_(display), root_(root) {}

  // `state` is what the server showed just before. False when the server
  // refused any step; the screen may then be left half changed.
  bool Apply(const XRandRState& state, const std::vector<Placement>& placements);

 private:
  struct Size {
    int32_t width;
    int32_t height;
  };
  Size FinalScreenSize(const XRandRState& state, const std::vector<Placement>& placements) const;
  Size CurrentScreenSize() const;
  void SetScreenSize(Size size);
  bool Place(const XRandRState& state, const Placement& placement);

  _XDisplay* display_;
  unsigned long root_;
};

}  // namespace qvplatform
