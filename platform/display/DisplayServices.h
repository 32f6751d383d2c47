// The display services that the desktop source, the display controller and
// the screen reader need: the displays, their bounds and modes, mode
// switching, mirroring, reconfiguration notices, screen pictures and the
// cursor. X11DisplayServices talks to an X server; DisplayModel is an
// in-process model for unit tests. The caller chooses one.
//
// Notices: a change (ours or anybody's) is reported to every registered
// callback as one notice per display with the flags that apply (see
// DisplayNotice), each completion preceded by a kBeginConfiguration notice
// for the same display. Callbacks run inside DispatchNotices, on the thread
// that calls it; a caller waiting for a mode switch calls it in turns.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/CursorSource.h"
#include "platform/display/DisplayConfiguration.h"
#include "platform/display/DisplayTypes.h"
#include "platform/display/ScreenGrabber.h"

namespace qvplatform {

using ReconfigurationCallback = void (*)(DisplayId display, uint32_t flags, void* userData);

class DisplayServices {
 public:
  virtual ~DisplayServices() = default;

  // Displays that are switched on, the main display first; mirroring
  // displays included.
  virtual std::vector<DisplayId> OnlineDisplays() = 0;
  virtual DisplayId MainDisplay() = 0;
  // Zero when the display is unknown.
  virtual DisplayRect Bounds(DisplayId display) = 0;
  // The name the system gives the display (an output's name on X, e.g.
  // "HDMI-1"), which stays the same from one run to the next while its id
  // need not; empty when the display is unknown.
  virtual std::string DisplayName(DisplayId display) = 0;
  // The desktop's screens (displays that mirror another are left out), the
  // main display's first.
  virtual std::vector<ScreenRecord> Screens() = 0;
  // The online display that the virtual display driver plugged as its
  // virtual monitor; kNoDisplay while it is not on. Never another display,
  // whatever the order of the list.
  virtual DisplayId VirtualMonitor() = 0;

  virtual std::optional<DisplayMode> CurrentMode(DisplayId display) = 0;
  // Every mode of the display, in the system's order.
  virtual std::vector<DisplayMode> Modes(DisplayId display) = 0;
  // Asks for `mode` (one of Modes(display)). True when the request was
  // accepted; the change is reported by a notice with kSetMode. The other
  // displays keep their places beside it (DisplayLayout::MovesForResize),
  // as they would on a desktop the user arranges.
  virtual bool SetMode(DisplayId display, const DisplayMode& mode) = 0;

  // The display that `display` mirrors, kNoDisplay when it mirrors none.
  virtual DisplayId MirrorOf(DisplayId display) = 0;
  // True for a display that mirrors another or is mirrored by one.
  virtual bool IsInMirrorSet(DisplayId display) = 0;
  // Null when no configuration can be made now.
  virtual std::unique_ptr<DisplayConfiguration> BeginConfiguration() = 0;
  // Applies the configuration's changes for the rest of the session.
  virtual bool CompleteConfiguration(const DisplayConfiguration& configuration) = 0;

  // The same callback and user data may be registered once.
  virtual bool AddReconfigurationCallback(ReconfigurationCallback callback, void* userData) = 0;
  // False when that pair was not registered.
  virtual bool RemoveReconfigurationCallback(ReconfigurationCallback callback, void* userData) = 0;
  // Delivers the notices that are due, waiting at most `maxWait` for the
  // first; returns how many were delivered. WakeDispatch ends a wait early.
  virtual int DispatchNotices(std::chrono::milliseconds maxWait) = 0;
  virtual void WakeDispatch() = 0;

  // Null when grabbing is impossible (e.g. no connection).
  virtual std::unique_ptr<ScreenGrabber> CreateScreenGrabber() = 0;
  virtual std::unique_ptr<CursorSource> CreateCursorSource() = 0;
};

}  // namespace qvplatform
