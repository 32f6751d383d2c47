/*
 * Carries out a set of CRTC placements in an order the server accepts. Apply works out the final
 * screen size from the caller's state and the placements, enlarges the screen if needed, sends the
 * placements one by one through Place, and shrinks the screen at the end. Changing the screen size
 * returns no status, so its failures show only through the error trap that spans the whole
 * sequence.
 */
#include "platform/display/XRandRConfigurator.h"

#include <algorithm>

#include "base/LogMessage.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/display/X11ErrorTrap.h"

namespace qvplatform {
namespace {

// 25.4 mm to the inch: 1920 pixels become 508 mm, and 1080 become 285.75, rounded to 286.
constexpr double kMillimetresPerPixel = 25.4 / 96;  // keeps the screen at 96 dpi

// The rotation value may carry reflection bits too, so it is masked rather than compared.
bool IsSideways(uint16_t rotation) { return rotation & (RR_Rotate_90 | RR_Rotate_270); }

}  // namespace

// Finds the furthest right and bottom edges over all CRTCs as they will be. A 1920x1080 mode
// turned sideways at 1920,0 reaches to 3000 across and 1920 down. Mirrored displays merely repeat
// an edge.
XRandRConfigurator::Size XRandRConfigurator::FinalScreenSize(
    const XRandRState& state, const std::vector<Placement>& placements) const {
  Size size{0, 0};
  for (DisplayId display : state.Displays()) {
    const XRandRState::Crtc* crtc = state.CrtcOf(display);
    DisplayRect bounds = crtc->bounds;
    auto placed = std::find_if(placements.begin(), placements.end(),
                               [crtc](const Placement& p) { return p.crtc == crtc->id; });
    if (placed != placements.end()) {
      const XRandRState::Mode* mode = state.FindMode(placed->mode);
      // A CRTC being switched off has mode 0, which is not found, so it takes no room.
      if (!mode) continue;
      const bool sideways = IsSideways(crtc->rotation);
      bounds = {placed->x, placed->y, sideways ? mode->height : mode->width,
                sideways ? mode->width : mode->height};
    }
    size.width = std::max(size.width, bounds.x + bounds.width);
    size.height = std::max(size.height, bounds.y + bounds.height);
  }
  // CRTCs that are off now and switched on by the placements.
  for (const Placement& placed : placements) {
    const XRandRState::Crtc* crtc = state.FindCrtc(placed.crtc);
    const XRandRState::Mode* mode = state.FindMode(placed.mode);
    if (!crtc || crtc->mode != 0 || !mode) continue;
    const bool sideways = IsSideways(crtc->rotation);
    size.width = std::max(size.width, placed.x + (sideways ? mode->height : mode->width));
    size.height = std::max(size.height, placed.y + (sideways ? mode->width : mode->height));
  }
  return size;
}

// Asks the server, as the size Xlib remembers may be out of date.
XRandRConfigurator::Size XRandRConfigurator::CurrentScreenSize() const {
  Window root;
  int x, y;
  unsigned int width = 0, height = 0, border, depth;
  XGetGeometry(display_, root_, &root, &x, &y, &width, &height, &border, &depth);
  return Size{int32_t(width), int32_t(height)};
}

void XRandRConfigurator::SetScreenSize(Size size) {
  XRRSetScreenSize(display_, root_, size.width, size.height,
                   int(size.width * kMillimetresPerPixel + 0.5),
                   int(size.height * kMillimetresPerPixel + 0.5));
}

// Keeps the CRTC's rotation. The resources are fetched anew because the request carries their
// configuration timestamp.
bool XRandRConfigurator::Place(const XRandRState& state, const Placement& placement) {
  const XRandRState::Crtc* crtc = state.FindCrtc(placement.crtc);
  if (!crtc) return false;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
  if (!resources) return false;
  const std::vector<uint32_t>& shown = placement.outputs.empty() ? crtc->outputs : placement.outputs;
  std::vector<RROutput> outputs;
  // XRandR accepts mode 0 only with an empty output list.
  if (placement.mode != 0) outputs.assign(shown.begin(), shown.end());
  const Status status =
      XRRSetCrtcConfig(display_, resources, placement.crtc, CurrentTime, placement.x, placement.y,
                       placement.mode, crtc->rotation, outputs.data(), int(outputs.size()));
  XRRFreeScreenResources(resources);
  return status == RRSetConfigSuccess;
}

bool XRandRConfigurator::Apply(const XRandRState& state, const std::vector<Placement>& placements) {
  X11ErrorTrap trap(display_);
  const Size current = CurrentScreenSize();
  const Size target = FinalScreenSize(state, placements);
  // With every CRTC off there is no size to set; nothing has been changed yet.
  if (target.width <= 0 || target.height <= 0) return false;
  // Every CRTC must fit the screen at every step: grow first, shrink last.
  const Size roomy{std::max(current.width, target.width), std::max(current.height, target.height)};
  bool placed = true;
  XGrabServer(display_);
  if (roomy.width != current.width || roomy.height != current.height) SetScreenSize(roomy);
  // Place stands first so that the remaining placements are still tried after one fails.
  for (const Placement& placement : placements) placed = Place(state, placement) && placed;
  // Skipped after a failure, since a CRTC left in its old place may reach beyond the target size.
  if (placed && (target.width != roomy.width || target.height != roomy.height)) SetScreenSize(target);
  XUngrabServer(display_);
  const int error = trap.Sync();
  if (!placed || error != 0) {
    LOG(LS_ERROR) << "XRandR refused the new arrangement (X error " << error << ")";
    return false;
  }
  return true;
}

}  // namespace qvplatform
