/*
 * Copies the server's modes, CRTCs and outputs into a snapshot and answers questions from it
 * without further requests. Read fills the lists; the Find methods look ids up in them and return
 * pointers that hold until the snapshot is next read or destroyed. An output counts as a display
 * when its CRTC has a mode. Main chooses one of these, Displays puts it first, and MirrorOf and
 * Layout rely on that order.
 */
#include "platform/display/XRandRState.h"

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace qvplatform {
namespace {

// Pixel clock over pixels per frame, blanking included: 148,500,000 / (2200 * 1125) is 60 Hz.
// Interlaced modes count fields, so half the lines: 74,250,000 / (2200 * 562.5) is 60 too. Missing
// totals give 0 instead of a division by zero.
double RefreshOf(const XRRModeInfo& info) {
  double lines = info.vTotal;
  if (info.modeFlags & RR_DoubleScan) lines *= 2;
  if (info.modeFlags & RR_Interlace) lines /= 2;
  if (info.hTotal == 0 || lines == 0) return 0;
  return double(info.dotClock) / (double(info.hTotal) * lines);
}

// Padding counts: depth 24 is commonly stored in 32 bits. The result is 0 when the server lists no
// format for the depth.
int32_t BitsPerPixelOfDepth(Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int32_t bits = 0;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats) XFree(formats);
  return bits;
}

}  // namespace

// Clears `state` first, so a failed read leaves it empty rather than stale. It takes the
// configuration the server already knows, without making it probe the outputs again.
bool XRandRState::Read(_XDisplay* display, unsigned long root, XRandRState& state) {
  state = XRandRState{};
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) return false;
  for (int i = 0; i < resources->nmode; ++i) {
    const XRRModeInfo& info = resources->modes[i];
    state.modes_.push_back({uint32_t(info.id), int32_t(info.width), int32_t(info.height),
                            RefreshOf(info), (info.modeFlags & RR_Interlace) != 0,
                            std::string(info.name ? info.name : "", info.nameLength)});
  }
  for (int i = 0; i < resources->ncrtc; ++i) {
    XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
    // An output naming a CRTC skipped here is treated as off, because FindCrtc will not find it.
    if (!info) continue;
    Crtc crtc;
    // X ids have 32 bits on the wire, so narrowing Xlib's longs loses nothing.
    crtc.id = uint32_t(resources->crtcs[i]);
    // Width and height already include the rotation, unlike those of a mode.
    crtc.bounds = {info->x, info->y, int32_t(info->width), int32_t(info->height)};
    crtc.mode = uint32_t(info->mode);
    crtc.rotation = info->rotation;
    for (int o = 0; o < info->noutput; ++o) crtc.outputs.push_back(uint32_t(info->outputs[o]));
    state.crtcs_.push_back(crtc);
    XRRFreeCrtcInfo(info);
  }
  for (int i = 0; i < resources->noutput; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
    if (!info) continue;
    Output output;
    output.id = uint32_t(resources->outputs[i]);
    output.name.assign(info->name, info->nameLen);
    // An unknown connection state counts as not connected.
    output.connected = info->connection == RR_Connected;
    output.crtc = uint32_t(info->crtc);
    for (int m = 0; m < info->nmode; ++m) output.modes.push_back(uint32_t(info->modes[m]));
    for (int c = 0; c < info->ncrtc; ++c) output.possibleCrtcs.push_back(uint32_t(info->crtcs[c]));
    state.outputs_.push_back(output);
    XRRFreeOutputInfo(info);
  }
  XRRFreeScreenResources(resources);
  state.primary_ = uint32_t(XRRGetOutputPrimary(display, root));
  state.bitsPerPixel = BitsPerPixelOfDepth(display, DefaultDepth(display, DefaultScreen(display)));
  return true;
}

const XRandRState::Output* XRandRState::FindOutput(uint32_t id) const {
  for (const Output& output : outputs_) {
    if (output.id == id) return &output;
  }
  return nullptr;
}

const XRandRState::Crtc* XRandRState::FindCrtc(uint32_t id) const {
  for (const Crtc& crtc : crtcs_) {
    if (crtc.id == id) return &crtc;
  }
  return nullptr;
}

const XRandRState::Mode* XRandRState::FindMode(uint32_t id) const {
  for (const Mode& mode : modes_) {
    if (mode.id == id) return &mode;
  }
  return nullptr;
}

// Whether a monitor is plugged in plays no part: a connected output without a CRTC is off.
bool XRandRState::IsOnline(const Output& output) const {
  const Crtc* crtc = FindCrtc(output.crtc);
  return crtc && crtc->mode != 0;
}

const XRandRState::Crtc* XRandRState::CrtcOf(DisplayId display) const {
  const Output* output = FindOutput(display);
  return output && IsOnline(*output) ? FindCrtc(output->crtc) : nullptr;
}

// Prefers the primary output if it is on, then the first one on at 0,0, then the first one on at
// all; kNoDisplay when none is.
DisplayId XRandRState::Main() const {
  if (CrtcOf(primary_)) return primary_;
  DisplayId first = kNoDisplay;
  for (const Output& output : outputs_) {
    if (!IsOnline(output)) continue;
    const DisplayRect bounds = FindCrtc(output.crtc)->bounds;
    if (bounds.x == 0 && bounds.y == 0) return output.id;
    if (first == kNoDisplay) first = output.id;
  }
  return first;
}

// After the main display the others follow in the server's order, and the main one is not
// repeated.
std::vector<DisplayId> XRandRState::Displays() const {
  const DisplayId main = Main();
  std::vector<DisplayId> displays;
  if (main != kNoDisplay) displays.push_back(main);
  for (const Output& output : outputs_) {
    if (output.id != main && IsOnline(output)) displays.push_back(output.id);
  }
  return displays;
}

DisplayRect XRandRState::Bounds(DisplayId display) const {
  const Crtc* crtc = CrtcOf(display);
  return crtc ? crtc->bounds : DisplayRect{};
}

// Only the top left corners are compared, so 1920x1080 and 1280x720 displays both at 0,0 form a
// set. The leader itself gets kNoDisplay, as do displays that are off or stand alone.
DisplayId XRandRState::MirrorOf(DisplayId display) const {
  const Crtc* own = CrtcOf(display);
  if (!own) return kNoDisplay;
  // The leader of a set is the first of Displays() showing that place.
  for (DisplayId candidate : Displays()) {
    const Crtc* crtc = CrtcOf(candidate);
    if (crtc->bounds.x == own->bounds.x && crtc->bounds.y == own->bounds.y) {
      return candidate == display ? kNoDisplay : candidate;
    }
  }
  return kNoDisplay;
}

// Size and pixel size are equal, as no scaling is applied here. Interlaced modes are marked
// unusable for the desktop.
DisplayMode XRandRState::ToDisplayMode(const Mode& mode) const {
  DisplayMode result;
  result.id = mode.id;
  result.width = result.pixelWidth = mode.width;
  result.height = result.pixelHeight = mode.height;
  result.refreshHz = mode.refreshHz;
  result.bitsPerPixel = bitsPerPixel;
  result.usableForDesktop = !mode.interlaced;
  return result;
}

// Empty when the display is off or its mode is not in the snapshot's list.
std::optional<DisplayMode> XRandRState::CurrentMode(DisplayId display) const {
  const Crtc* crtc = CrtcOf(display);
  const Mode* mode = crtc ? FindMode(crtc->mode) : nullptr;
  if (!mode) return std::nullopt;
  return ToDisplayMode(*mode);
}

// Goes by the output rather than its CRTC, so it also works for a display that is off. Ids without
// a known mode are left out.
std::vector<DisplayMode> XRandRState::Modes(DisplayId display) const {
  std::vector<DisplayMode> result;
  const Output* output = FindOutput(display);
  if (!output) return result;
  for (uint32_t id : output->modes) {
    if (const Mode* mode = FindMode(id)) result.push_back(ToDisplayMode(*mode));
  }
  return result;
}

// Adds displays in the order of Displays(), so the leader of a mirror set comes before those that
// mirror it.
DisplayLayout XRandRState::Layout() const {
  DisplayLayout layout;
  for (DisplayId display : Displays()) {
    const Crtc* crtc = CrtcOf(display);
    layout.Add({display, crtc->bounds, crtc->mode, MirrorOf(display)});
  }
  layout.SetMain(Main());
  return layout;
}

}  // namespace qvplatform
