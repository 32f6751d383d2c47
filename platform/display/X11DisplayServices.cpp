/*
 * Answers display queries by reading the X server's RandR state afresh, and turns RandR events
 * into notices by comparing layouts. Queries and changes use the requests_ connection under
 * requestMutex_; listening uses events_ under dispatchMutex_. layout_ is the arrangement the last
 * comparison ended with, and pending_ holds notices found just before a change of ours until
 * DispatchNotices delivers them. SetMode and CompleteConfiguration take dispatchMutex_ while they
 * hold requestMutex_, so the two must not be taken in the opposite order.
 */
#include "platform/display/X11DisplayServices.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/LogMessage.h"
#include "platform/display/VirtualMonitorMark.h"
#include "platform/display/X11CursorSource.h"
#include "platform/display/X11ScreenGrabber.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace qvplatform {
namespace {

// Version 1.2 fails; 1.3 and 2.0 pass.
bool HasXRandR13(Display* display, int& eventBase) {
  int errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase)) return false;
  if (!XRRQueryVersion(display, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= 3);
}

// The display's CRTC in `mode`, and the CRTCs of the displays that keep
// their places beside it.
std::vector<XRandRConfigurator::Placement> PlacementsForMode(const XRandRState& state,
                                                             const XRandRState::Crtc& crtc, DisplayId display,
                                                             uint32_t mode) {
  // The display's own CRTC keeps its top left corner; only its mode changes.
  std::vector<XRandRConfigurator::Placement> placements{{crtc.id, mode, crtc.bounds.x, crtc.bounds.y}};
  const XRandRState::Mode* size = state.FindMode(mode);
  if (!size) return placements;
  // A mode's size is given unrotated, while the layout counts desktop pixels: 1920x1080 turned by
  // 90 degrees takes up 1080x1920.
  const bool sideways = crtc.rotation & (RR_Rotate_90 | RR_Rotate_270);
  const int32_t width = sideways ? size->height : size->width;
  const int32_t height = sideways ? size->width : size->height;
  for (const DisplayLayout::Move& move : state.Layout().MovesForResize(display, width, height)) {
    const XRandRState::Crtc* moved = state.CrtcOf(move.display);
    // One CRTC can feed several outputs, so two moves may lead to the same one. It gets a single
    // placement, the first.
    const bool placed = std::any_of(placements.begin(), placements.end(),
                                    [moved](const XRandRConfigurator::Placement& p) { return p.crtc == moved->id; });
    if (!placed) placements.push_back({moved->id, moved->mode, move.x, move.y});
  }
  return placements;
}

}  // namespace

std::unique_ptr<X11DisplayServices> X11DisplayServices::Open(const std::string& name) {
  auto requests = X11Connection::Open(name);
  if (!requests) return nullptr;
  // A second connection to the same server, so that a thread waiting for events does not occupy
  // the one that queries use.
  auto events = X11Connection::Open(requests->Name());
  int eventBase = 0;
  if (!events || !HasXRandR13(requests->get(), eventBase)) {
    LOG(LS_ERROR) << "X server " << requests->Name() << " lacks XRandR 1.3";
    return nullptr;
  }
  // Non-blocking, so neither the read in WaitForEventsLocked nor the write in WakeDispatch can
  // hang.
  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) return nullptr;
  return std::unique_ptr<X11DisplayServices>(
      new X11DisplayServices(std::move(requests), std::move(events), wakeFd));
}

X11DisplayServices::X11DisplayServices(std::unique_ptr<X11Connection> requests,
                                       std::unique_ptr<X11Connection> events, int wakeFd)
    : requests_(std::move(requests)), events_(std::move(events)), wakeFd_(wakeFd) {
  int errorBase = 0;
  XRRQueryExtension(events_->get(), &eventBase_, &errorBase);
  // Events are selected before the first read. A change between the two leaves an event, and the
  // later comparison finds whether layout_ already includes it; the other way round it could go
  // unnoticed.
  XRRSelectInput(events_->get(), events_->Root(),
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  XRandRState state;
  XRandRState::Read(events_->get(), events_->Root(), state);
  layout_ = state.Layout();
}

X11DisplayServices::~X11DisplayServices() { close(wakeFd_); }

// Needs requestMutex_ held. That mutex cannot be locked twice by one thread, so the methods share
// this helper instead of calling each other's public forms.
XRandRState X11DisplayServices::ReadStateLocked() {
  XRandRState state;
  XRandRState::Read(requests_->get(), requests_->Root(), state);
  return state;
}

std::vector<DisplayId> X11DisplayServices::OnlineDisplays() {
  std::lock_guard<std::mutex> lock(requestMutex_);
  return ReadStateLocked().Displays();
}

DisplayId X11DisplayServices::MainDisplay() {
  std::lock_guard<std::mutex> lock(requestMutex_);
  return ReadStateLocked().Main();
}

DisplayRect X11DisplayServices::Bounds(DisplayId display) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  return ReadStateLocked().Bounds(display);
}

std::string X11DisplayServices::DisplayName(DisplayId display) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  const XRandRState state = ReadStateLocked();
  const XRandRState::Output* output = state.FindOutput(display);
  return output ? output->name : std::string();
}

std::vector<ScreenRecord> X11DisplayServices::Screens() {
  std::lock_guard<std::mutex> lock(requestMutex_);
  const XRandRState state = ReadStateLocked();
  std::vector<ScreenRecord> screens;
  for (DisplayId display : state.Displays()) {
    if (state.MirrorOf(display) == kNoDisplay) {
      screens.push_back({display, state.Bounds(display), 1.0});
    }
  }
  return screens;
}

DisplayId X11DisplayServices::VirtualMonitor() {
  std::lock_guard<std::mutex> lock(requestMutex_);
  for (DisplayId display : ReadStateLocked().Displays()) {
    if (VirtualMonitorMark::SaysPlugged(requests_->get(), display)) return display;
  }
  return kNoDisplay;
}

std::optional<DisplayMode> X11DisplayServices::CurrentMode(DisplayId display) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  return ReadStateLocked().CurrentMode(display);
}

std::vector<DisplayMode> X11DisplayServices::Modes(DisplayId display) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  return ReadStateLocked().Modes(display);
}

bool X11DisplayServices::SetMode(DisplayId display, const DisplayMode& mode) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  const XRandRState state = ReadStateLocked();
  const XRandRState::Crtc* crtc = state.CrtcOf(display);
  const XRandRState::Output* output = state.FindOutput(display);
  // Only mode.id is used to find the mode; the size and rate in `mode` are not compared. The CRTC
  // test comes first, so `output` is not touched for a display without one.
  if (!crtc || std::find(output->modes.begin(), output->modes.end(), mode.id) == output->modes.end()) {
    LOG(LS_ERROR) << "Display " << display << " has no mode " << mode.id;
    return false;
  }
  CatchUpBeforeChange();
  XRandRConfigurator configurator(requests_->get(), requests_->Root());
  return configurator.Apply(state, PlacementsForMode(state, *crtc, display, mode.id));
}

DisplayId X11DisplayServices::MirrorOf(DisplayId display) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  return ReadStateLocked().MirrorOf(display);
}

bool X11DisplayServices::IsInMirrorSet(DisplayId display) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  const XRandRState state = ReadStateLocked();
  if (!state.CrtcOf(display)) return false;
  if (state.MirrorOf(display) != kNoDisplay) return true;
  // MirrorOf answers in one direction only, so the mirrored side is found by asking every online
  // display whether it points here.
  const auto displays = state.Displays();
  return std::any_of(displays.begin(), displays.end(),
                     [&](DisplayId other) { return state.MirrorOf(other) == display; });
}

std::unique_ptr<DisplayConfiguration> X11DisplayServices::BeginConfiguration() {
  return std::make_unique<DisplayConfiguration>();
}

// Picks the mode with which `output` can show the same size as `mode`: the very same mode if the
// output lists it, else its first mode of equal width and height, whatever the refresh rate, else
// `mode` itself, newly added to the output.
uint32_t X11DisplayServices::MatchingModeLocked(const XRandRState& state,
                                                const XRandRState::Output& output,
                                                const XRandRState::Mode& mode) {
  if (std::find(output.modes.begin(), output.modes.end(), mode.id) != output.modes.end()) {
    return mode.id;
  }
  for (uint32_t id : output.modes) {
    const XRandRState::Mode* candidate = state.FindMode(id);
    if (candidate && candidate->width == mode.width && candidate->height == mode.height) return id;
  }
  // Sent on requests_, so a later read over the same connection comes after it.
  XRRAddOutputMode(requests_->get(), output.id, mode.id);
  return mode.id;
}

// Works out where one mirror change puts the display's CRTC, without moving anything yet. False
// for a display without a CRTC, one told to mirror itself, or an unusable target.
bool X11DisplayServices::PlacementForMirrorLocked(const XRandRState& state,
                                                  const DisplayConfiguration::MirrorChange& change,
                                                  XRandRConfigurator::Placement& placement) {
  const XRandRState::Crtc* crtc = state.CrtcOf(change.display);
  if (!crtc || change.display == change.mirrorOf) return false;
  if (change.mirrorOf == kNoDisplay) {
    // A display that stops mirroring keeps its mode and goes to the right of all the others, at
    // the top. With others at 0 to 1920 and 1920 to 3200, it lands at x 3200.
    int32_t right = 0;
    for (DisplayId other : state.Displays()) {
      if (other == change.display) continue;
      const DisplayRect bounds = state.Bounds(other);
      right = std::max(right, bounds.x + bounds.width);
    }
    placement = {crtc->id, crtc->mode, right, 0};
    return true;
  }
  const XRandRState::Crtc* master = state.CrtcOf(change.mirrorOf);
  // The target must not be a mirror itself, so chains of mirrors are refused.
  if (!master || state.MirrorOf(change.mirrorOf) != kNoDisplay) return false;
  const uint32_t mode =
      MatchingModeLocked(state, *state.FindOutput(change.display), *state.FindMode(master->mode));
  // Mirroring here means that both CRTCs show the same part of the desktop, hence the target's
  // corner.
  placement = {crtc->id, mode, master->bounds.x, master->bounds.y};
  return true;
}

bool X11DisplayServices::CompleteConfiguration(const DisplayConfiguration& configuration) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  XRandRState state = ReadStateLocked();
  std::vector<XRandRConfigurator::Placement> placements;
  for (const auto& change : configuration.MirrorChanges()) {
    // A change that is already in effect needs no placement. If that is true of all of them, the
    // call succeeds without touching a CRTC.
    if (state.MirrorOf(change.display) == change.mirrorOf) continue;
    XRandRConfigurator::Placement placement{};
    // One impossible change fails the whole configuration before Apply, so no other display has
    // been moved by then.
    if (!PlacementForMirrorLocked(state, change, placement)) {
      LOG(LS_ERROR) << "Cannot make display " << change.display << " mirror " << change.mirrorOf;
      return false;
    }
    placements.push_back(placement);
  }
  if (placements.empty()) return true;
  state = ReadStateLocked();  // with any modes added to outputs
  CatchUpBeforeChange();
  XRandRConfigurator configurator(requests_->get(), requests_->Root());
  return configurator.Apply(state, placements);
}

bool X11DisplayServices::AddReconfigurationCallback(ReconfigurationCallback callback,
                                                    void* userData) {
  return callbacks_.Add(callback, userData);
}

bool X11DisplayServices::RemoveReconfigurationCallback(ReconfigurationCallback callback,
                                                       void* userData) {
  return callbacks_.Remove(callback, userData);
}

// Needs dispatchMutex_ held. Takes every waiting event first and compares layouts once afterwards,
// so the burst of events from one mode switch gives one set of notices.
std::vector<DisplayNoticeRecord> X11DisplayServices::TakeChangesLocked() {
  Display* display = events_->get();
  bool sawChange = false;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == eventBase_ + RRScreenChangeNotify || event.type == eventBase_ + RRNotify) {
      // Xlib keeps its own copy of the screen's size, which follows a change only through this
      // call.
      XRRUpdateConfiguration(&event);
      sawChange = true;
    }
  }
  if (!sawChange) return {};
  XRandRState state;
  // When the read fails, layout_ stays as it was, so the next comparison still covers this change.
  if (!XRandRState::Read(display, events_->Root(), state)) return {};
  DisplayLayout now = state.Layout();
  auto notices = DisplayLayout::NoticesBetween(layout_, now);
  layout_ = std::move(now);
  return notices;
}

// Called with requestMutex_ held, right before Apply. It closes the comparison on what others
// changed so far; otherwise somebody's move and our mode switch would melt into one difference,
// and the notices could not tell them apart.
void X11DisplayServices::CatchUpBeforeChange() {
  std::lock_guard<std::mutex> lock(dispatchMutex_);
  // The round trip brings every event sent before it.
  XSync(events_->get(), False);
  std::vector<DisplayNoticeRecord> notices = TakeChangesLocked();
  pending_.insert(pending_.end(), notices.begin(), notices.end());
}

// True when the X connection has something to read; false on timeout, failure or a wake. Time left
// is cut to whole milliseconds, so 0.6 ms counts as none and a `maxWait` of zero never polls.
bool X11DisplayServices::WaitForEventsLocked(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd fds[2] = {{events_->FileDescriptor(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  int ready;
  do {
    ready = poll(fds, 2, int(left.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  if (fds[1].revents & POLLIN) {
    uint64_t count;
    // Reading sets the counter back to zero, so several wakes sent before this point end one wait
    // together.
    if (read(wakeFd_, &count, sizeof count) < 0) { /* already drained */ }
    return false;
  }
  return true;
}

int X11DisplayServices::DispatchNotices(std::chrono::milliseconds maxWait) {
  const auto deadline = std::chrono::steady_clock::now() + maxWait;
  std::vector<DisplayNoticeRecord> notices;
  {
    std::lock_guard<std::mutex> lock(dispatchMutex_);
    // Notices kept by CatchUpBeforeChange are older than anything still in the event queue, so
    // they go first.
    notices.swap(pending_);
    std::vector<DisplayNoticeRecord> taken = TakeChangesLocked();
    notices.insert(notices.end(), taken.begin(), taken.end());
    // Events that change nothing (the same mode again) are no notice: wait on.
    while (notices.empty() && WaitForEventsLocked(deadline)) notices = TakeChangesLocked();
  }
  // The lock is released by now, so a callback may itself ask for a mode switch, which needs
  // dispatchMutex_.
  callbacks_.Deliver(notices);
  return int(notices.size());
}

// The count stays in the descriptor until a wait reads it, so a wake sent while nobody waits ends
// the next wait at once.
void X11DisplayServices::WakeDispatch() {
  const uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) { /* the counter is full: a wake is pending anyway */ }
}

// The grabber is given the server's name, not requests_, so capturing does not go through
// requestMutex_.
std::unique_ptr<ScreenGrabber> X11DisplayServices::CreateScreenGrabber() {
  return X11ScreenGrabber::Open(requests_->Name(), X11ScreenGrabber::Method::kSharedMemory);
}

std::unique_ptr<CursorSource> X11DisplayServices::CreateCursorSource() {
  return X11CursorSource::Open(requests_->Name());
}

}  // namespace qvplatform
