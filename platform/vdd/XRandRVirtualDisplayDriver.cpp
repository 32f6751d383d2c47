/*
 * Turns an unused X output into the virtual monitor. Open checks the extension, picks the output
 * and clears what an earlier run left; after that the base class drives plug, unplug and state
 * query through the three virtual methods. Each of those works on a state read anew from the
 * server, and changes to the CRTC go through XRandRConfigurator. Plugging adds a mode if needed,
 * marks the output, then switches it on; a failure takes the earlier steps back.
 */
#include "platform/vdd/XRandRVirtualDisplayDriver.h"

#include <algorithm>

#include "base/LogMessage.h"
#include "platform/display/VirtualMonitorMark.h"
#include "platform/display/XRandRConfigurator.h"
#include "platform/display/XRandRState.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/display/X11ErrorTrap.h"

namespace qvplatform {
namespace {

bool HasXRandR13(Display* display) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase)) return false;
  if (!XRRQueryVersion(display, &major, &minor)) return false;
  // 1.2 is refused; 1.3 and 2.0 pass.
  return major > 1 || (major == 1 && minor >= 3);
}

// Free means no mode and no outputs. Ids the state does not know are skipped. The result points
// into `state` and is valid only until that is read again.
const XRandRState::Crtc* FreeCrtcOf(const XRandRState& state, const XRandRState::Output& output) {
  for (uint32_t id : output.possibleCrtcs) {
    const XRandRState::Crtc* crtc = state.FindCrtc(id);
    if (crtc && crtc->mode == 0 && crtc->outputs.empty()) return crtc;
  }
  return nullptr;
}

bool IsOffWithAFreeCrtc(const XRandRState& state, const XRandRState::Output& output) {
  return output.crtc == 0 && FreeCrtcOf(state, output);
}

// The output marked before, off or left on by a run that ended without
// unplugging it (a crash, a kill); else one no monitor is attached to. Never
// an unmarked one that is on: that may be a monitor somebody uses.
const XRandRState::Output* FindSpareOutput(Display* display, const XRandRState& state) {
  for (const XRandRState::Output& output : state.Outputs()) {
    // An output that is off needs a free CRTC, or plugging it would fail; one that is on already
    // has its own. The mark is looked up last, only for outputs that pass this test.
    if ((output.crtc != 0 || FreeCrtcOf(state, output)) && VirtualMonitorMark::IsPresent(display, output.id)) {
      return &output;
    }
  }
  for (const XRandRState::Output& output : state.Outputs()) {
    if (IsOffWithAFreeCrtc(state, output) && !output.connected) return &output;
  }
  return nullptr;
}

// The x where a new display touches none of the others: with one 1920 wide at 0 and one 1280 wide
// at 1920 it is 3200. Without displays it is 0.
int32_t RightEdgeOfDisplays(const XRandRState& state) {
  int32_t right = 0;
  for (DisplayId display : state.Displays()) {
    const DisplayRect bounds = state.Bounds(display);
    right = std::max(right, bounds.x + bounds.width);
  }
  return right;
}

}  // namespace

std::unique_ptr<XRandRVirtualDisplayDriver> XRandRVirtualDisplayDriver::Open(
    const std::string& display_name) {
  std::unique_ptr<X11Connection> connection = X11Connection::Open(display_name);
  if (!connection) return nullptr;
  if (!HasXRandR13(connection->get())) {
    LOG(LS_INFO) << "X server " << connection->Name() << " lacks XRandR 1.3: no virtual monitor";
    return nullptr;
  }
  XRandRState state;
  if (!XRandRState::Read(connection->get(), connection->Root(), state)) return nullptr;
  const XRandRState::Output* spare = FindSpareOutput(connection->get(), state);
  if (!spare) {
    LOG(LS_INFO) << "X server " << connection->Name() << " has no spare output: no virtual monitor";
    return nullptr;
  }
  LOG(LS_INFO) << "Virtual monitor: output " << spare->name << " of " << connection->Name();
  // `spare` points into `state`, not into the connection, so it stays usable after the move; from
  // here on the connection is reached through the driver.
  std::unique_ptr<XRandRVirtualDisplayDriver> driver(
      new XRandRVirtualDisplayDriver(std::move(connection), spare->id, spare->name));
  // Ours, left on by an earlier run: off again, so that the monitor this run
  // plugs is the only one, and an exit leaves the desktop as it found it.
  if (driver->MonitorIsOn()) {
    LOG(LS_WARNING) << "Virtual monitor: output " << spare->name
                    << " was left on by an earlier run; switching it off";
    // Returning null destroys the driver, but no connection is open yet, so the destructor does
    // not try the switch-off a second time.
    if (!driver->SwitchMonitorOff()) return nullptr;
  } else if (VirtualMonitorMark::SaysPlugged(driver->connection_->get(), driver->output_)) {
    driver->MarkPlugged(false);  // the run that plugged it ended without its last word
  }
  return driver;
}

XRandRVirtualDisplayDriver::XRandRVirtualDisplayDriver(std::unique_ptr<X11Connection> connection,
                                                       uint32_t output, std::string output_name)
    : connection_(std::move(connection)), output_(output), output_name_(std::move(output_name)) {}

XRandRVirtualDisplayDriver::~XRandRVirtualDisplayDriver() {
  // The base cannot call back into this class once this destructor ends.
  CloseAll();
  RemoveAddedMode();
}

bool XRandRVirtualDisplayDriver::ReadState(XRandRState& state) const {
  if (XRandRState::Read(connection_->get(), connection_->Root(), state)) return true;
  LOG(LS_ERROR) << "Cannot read the X server's outputs";
  return false;
}

// Asks the server each time instead of keeping a flag, since other clients can switch the output
// too. The output's id serves as the display's id.
bool XRandRVirtualDisplayDriver::MonitorIsOn() {
  XRandRState state;
  return ReadState(state) && state.CrtcOf(output_) != nullptr;
}

// Returns 0 when no main display is on or the server refuses the mode. Adding a mode changes the
// server but not `state`, so the caller has to read the state again before using the result.
uint32_t XRandRVirtualDisplayDriver::ModeForOutput(const XRandRState& state) {
  const XRandRState::Crtc* main = state.CrtcOf(state.Main());
  const XRandRState::Mode* wanted = main ? state.FindMode(main->mode) : nullptr;
  const XRandRState::Output* output = state.FindOutput(output_);
  if (!wanted || !output) return 0;
  for (uint32_t id : output->modes) {
    const XRandRState::Mode* mode = state.FindMode(id);
    // Only the size counts: for a main display of 1920x1080, the first 1920x1080 mode of the
    // output is taken, whatever its refresh rate.
    if (mode && mode->width == wanted->width && mode->height == wanted->height) return id;
  }
  X11ErrorTrap trap(connection_->get());
  XRRAddOutputMode(connection_->get(), output_, wanted->id);
  // X errors arrive after the request, so the outcome is known only once the trap has synced. The
  // id is remembered after that, so RemoveAddedMode deletes only a mode this driver added.
  if (trap.Sync() != 0) return 0;
  added_mode_ = wanted->id;
  return wanted->id;
}

void XRandRVirtualDisplayDriver::RemoveAddedMode() {
  if (added_mode_ == 0) return;
  X11ErrorTrap trap(connection_->get());
  XRRDeleteOutputMode(connection_->get(), output_, added_mode_);
  if (trap.Sync() != 0) LOG(LS_WARNING) << "Output " << output_name_ << " keeps the mode it was given";
  // Cleared even when the server refused, so the removal is tried once and repeated calls do
  // nothing.
  added_mode_ = 0;
}

bool XRandRVirtualDisplayDriver::SwitchMonitorOn() {
  XRandRState state;
  if (!ReadState(state)) return false;
  const XRandRState::Output* output = state.FindOutput(output_);
  const XRandRState::Crtc* crtc = output ? FreeCrtcOf(state, *output) : nullptr;
  if (!crtc) {
    LOG(LS_ERROR) << "Output " << output_name_ << " has no free CRTC";
    return false;
  }
  // Copied because `crtc` points into `state`, which the second read below overwrites.
  const uint32_t crtc_id = crtc->id;
  const int32_t x = RightEdgeOfDisplays(state);
  const uint32_t mode = ModeForOutput(state);
  if (mode == 0 || !ReadState(state)) {  // again: with the mode added
    RemoveAddedMode();
    return false;
  }
  // Marked first: the capture never sees the monitor on without its mark.
  MarkPlugged(true);
  XRandRConfigurator configurator(connection_->get(), connection_->Root());
  if (!configurator.Apply(state, {{crtc_id, mode, x, 0, {output_}}})) {
    // The output stayed off, so the mark must not tell a later run that it is plugged.
    MarkPlugged(false);
    RemoveAddedMode();
    return false;
  }
  return true;
}

void XRandRVirtualDisplayDriver::MarkPlugged(bool plugged) {
  if (!VirtualMonitorMark::Write(connection_->get(), output_, plugged)) {
    LOG(LS_WARNING) << "Output " << output_name_ << " cannot be marked";
  }
}

bool XRandRVirtualDisplayDriver::SwitchMonitorOff() {
  XRandRState state;
  if (!ReadState(state)) return false;
  const XRandRState::Output* output = state.FindOutput(output_);
  // An output that has lost its CRTC is off already; the mark and the added mode are still cleared
  // below.
  if (output && output->crtc != 0) {
    XRandRConfigurator configurator(connection_->get(), connection_->Root());
    // A failure leaves the mark saying plugged, so a later run can still find the output and
    // switch it off.
    if (!configurator.Apply(state, {{output->crtc, 0, 0, 0}})) return false;
  }
  MarkPlugged(false);
  // Comes after the switch-off, because the CRTC may have been using this mode until then.
  RemoveAddedMode();
  return true;
}

}  // namespace qvplatform
