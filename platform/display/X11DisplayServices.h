// Display services of an X server through XRandR (1.3 or later): displays
// are the outputs that show a CRTC, their ids the output ids; mirroring puts
// two CRTCs at the same place. Changes, ours or anybody's, are seen through
// XRandR's notify events on a connection of their own, and reported as the
// difference between the arrangement before and after; X tells of a change
// only once it is made, so each kBeginConfiguration notice comes just ahead
// of its completion. Before each change of ours the arrangement is brought
// up to date (what changed meanwhile is kept for the next dispatch), so a
// change made and undone elsewhere while nobody dispatched never hides ours. Screen pictures come through XShm (XGetImage where that
// fails) and the cursor through XFixes, each on a connection of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/display/DisplayLayout.h"
#include "platform/display/DisplayServices.h"
#include "platform/display/ReconfigurationCallbacks.h"
#include "platform/display/X11Connection.h"
#include "platform/display/XRandRConfigurator.h"
#include "platform/display/XRandRState.h"

namespace qvplatform {

class X11DisplayServices : public DisplayServices {
 public:
  // `name` as in $DISPLAY (empty: $DISPLAY). Null without a server or XRandR.
  static std::unique_ptr<X11DisplayServices> Open(const std::string& name);
  ~X11DisplayServices() override;

  std::vector<DisplayId> OnlineDisplays() override;
  DisplayId MainDisplay() override;
  DisplayRect Bounds(DisplayId display) override;
  // The output's name, also while it is off.
  std::string DisplayName(DisplayId display) override;
  std::vector<ScreenRecord> Screens() override;
  // The output that is on and whose mark says plugged (VirtualMonitorMark).
  DisplayId VirtualMonitor() override;
  std::optional<DisplayMode> CurrentMode(DisplayId display) override;
  std::vector<DisplayMode> Modes(DisplayId display) override;
  bool SetMode(DisplayId display, const DisplayMode& mode) override;
  DisplayId MirrorOf(DisplayId display) override;
  bool IsInMirrorSet(DisplayId display) override;
  std::unique_ptr<DisplayConfiguration> BeginConfiguration() override;
  bool CompleteConfiguration(const DisplayConfiguration& configuration) override;
  bool AddReconfigurationCallback(ReconfigurationCallback callback, void* userData) override;
  bool RemoveReconfigurationCallback(ReconfigurationCallback callback, void* userData) override;
  // One dispatcher at a time; a second caller waits for the first.
  int DispatchNotices(std::chrono::milliseconds maxWait) override;
  void WakeDispatch() override;
  std::unique_ptr<ScreenGrabber> CreateScreenGrabber() override;
  std::unique_ptr<CursorSource> CreateCursorSource() override;

 private:
  X11DisplayServices(std::unique_ptr<X11Connection> requests, std::unique_ptr<X11Connection> events,
                     int wakeFd);
  XRandRState ReadStateLocked();
  // Where the change puts the display's CRTC; false when it cannot be made.
  bool PlacementForMirrorLocked(const XRandRState& state,
                                const DisplayConfiguration::MirrorChange& change,
                                XRandRConfigurator::Placement& placement);
  // A mode of `output` as big as `mode`, added to the output when it has none.
  uint32_t MatchingModeLocked(const XRandRState& state, const XRandRState::Output& output,
                              const XRandRState::Mode& mode);
  // Reads the events that have come; the notices of any change they show.
  std::vector<DisplayNoticeRecord> TakeChangesLocked();
  // Before a change of ours: every event the server sent so far is read
  // and its notices kept, so the change is measured from where it starts.
  void CatchUpBeforeChange();
  bool WaitForEventsLocked(std::chrono::steady_clock::time_point deadline);

  std::mutex requestMutex_;  // guards requests_: queries and changes from any thread
  std::unique_ptr<X11Connection> requests_;

  std::mutex dispatchMutex_;  // guards events_, layout_ and pending_: the dispatching thread's
  std::unique_ptr<X11Connection> events_;
  DisplayLayout layout_;  // as the last notices left it
  std::vector<DisplayNoticeRecord> pending_;  // taken by CatchUpBeforeChange, not yet delivered
  int eventBase_ = 0;

  int wakeFd_;  // an eventfd; written by WakeDispatch
  ReconfigurationCallbacks callbacks_;
};

}  // namespace qvplatform
