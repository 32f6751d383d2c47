/*
 * Simulates displays in memory. Plugging, switching and mirroring take a layout snapshot before
 * and after the change and queue the difference as notices. DispatchNotices advances a turn
 * counter, takes out the notices that have come due and delivers them through the registered
 * callbacks. Methods ending in Locked expect the caller to hold mutex_, which is not recursive, so
 * code holding it must not call the public methods that lock it.
 */
#include "platform/display/DisplayModel.h"

#include <algorithm>

#include "platform/display/ModelCursorSource.h"
#include "platform/display/ModelScreenGrabber.h"

namespace qvplatform {

uint32_t DisplayModel::PixelAt(int32_t x, int32_t y) {
  // PixelAt(1, 2) is 0xFF001002. The masks make coordinates wrap: 4096 reads as 0, and -1 as 4095.
  return 0xFF000000u | (uint32_t(x & 0xFFF) << 12) | uint32_t(y & 0xFFF);
}

DisplayMode DisplayModel::Mode(uint32_t id, int32_t width, int32_t height) {
  DisplayMode mode;
  mode.id = id;
  mode.width = mode.pixelWidth = width;
  mode.height = mode.pixelHeight = height;
  mode.refreshHz = 60;
  return mode;
}

void DisplayModel::AddDisplay(const ModelDisplay& display) {
  std::lock_guard<std::mutex> lock(mutex_);
  displays_.push_back(display);
  if (main_ == kNoDisplay) main_ = display.id;
}

void DisplayModel::SetMainDisplay(DisplayId display) {
  std::lock_guard<std::mutex> lock(mutex_);
  main_ = display;
}

void DisplayModel::PlugDisplay(const ModelDisplay& display) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Has to be taken before displays_ changes, or the comparison below would find no difference.
  const DisplayLayout before = LayoutLocked();
  displays_.push_back(display);
  if (main_ == kNoDisplay) main_ = display.id;
  QueueLocked(DisplayLayout::NoticesBetween(before, LayoutLocked()), 0);
}

void DisplayModel::UnplugDisplay(DisplayId display) {
  std::lock_guard<std::mutex> lock(mutex_);
  const DisplayLayout before = LayoutLocked();
  displays_.erase(std::remove_if(displays_.begin(), displays_.end(),
                                 [display](const ModelDisplay& d) { return d.id == display; }),
                  displays_.end());
  // Displays that mirrored the removed one become displays of their own and keep their position,
  // so no mirrorOf is left naming a display that is gone.
  for (ModelDisplay& other : displays_) {
    if (other.mirrorOf == display) other.mirrorOf = kNoDisplay;
  }
  // The earliest added of the remaining displays takes over as main.
  if (main_ == display) main_ = displays_.empty() ? kNoDisplay : displays_.front().id;
  QueueLocked(DisplayLayout::NoticesBetween(before, LayoutLocked()), 0);
}

void DisplayModel::SetSwitchNoticeDelay(std::optional<int> turns) {
  std::lock_guard<std::mutex> lock(mutex_);
  switchNoticeDelay_ = turns;
}

void DisplayModel::InjectNotice(DisplayId display, uint32_t flags, int turns) {
  std::lock_guard<std::mutex> lock(mutex_);
  QueueLocked({{display, flags}}, turns);
}

void DisplayModel::SetCursor(const CursorImage& image) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Worked out first because the assignment below overwrites cursor_.serial. The caller's serial
  // is ignored, and the model's own count rises with each call, which is how CopyCursor notices a
  // new picture.
  const uint64_t serial = cursor_.serial + 1;
  cursor_ = image;
  cursor_.serial = serial;
}

void DisplayModel::SetCursorPosition(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> lock(mutex_);
  cursorX_ = x;
  cursorY_ = y;
}

void DisplayModel::SetCursorAvailable(bool available) {
  std::lock_guard<std::mutex> lock(mutex_);
  cursorAvailable_ = available;
}

int DisplayModel::SetModeRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return setModeRequests_;
}

int DisplayModel::DispatchTurns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return turn_;
}

std::chrono::milliseconds DisplayModel::SimulatedWait() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return simulatedWait_;
}

std::vector<DisplayId> DisplayModel::OnlineDisplays() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<DisplayId> ids;
  // The main display goes first, wherever it stands in displays_. It is looked up because
  // SetMainDisplay accepts an id that no display has.
  if (FindLocked(main_)) ids.push_back(main_);
  for (const ModelDisplay& display : displays_) {
    if (display.id != main_) ids.push_back(display.id);
  }
  return ids;
}

DisplayId DisplayModel::MainDisplay() {
  std::lock_guard<std::mutex> lock(mutex_);
  return main_;
}

DisplayRect DisplayModel::Bounds(DisplayId display) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ModelDisplay* found = FindLocked(display);
  return found ? BoundsLocked(*found) : DisplayRect{};
}

std::string DisplayModel::DisplayName(DisplayId display) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ModelDisplay* found = FindLocked(display);
  if (!found) return std::string();
  return found->name.empty() ? "Display " + std::to_string(display) : found->name;
}

std::vector<ScreenRecord> DisplayModel::Screens() {
  std::vector<ScreenRecord> screens;
  // OnlineDisplays locks mutex_ itself, so the lock here is taken afresh for each id. A display
  // can be unplugged in between, hence the null test. Mirroring displays are left out, as they
  // show their master's picture.
  for (DisplayId id : OnlineDisplays()) {
    std::lock_guard<std::mutex> lock(mutex_);
    const ModelDisplay* display = FindLocked(id);
    if (display && display->mirrorOf == kNoDisplay) {
      screens.push_back({id, BoundsLocked(*display), display->backingScale});
    }
  }
  return screens;
}

DisplayId DisplayModel::VirtualMonitor() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const ModelDisplay& display : displays_) {
    if (display.virtualMonitor) return display.id;
  }
  return kNoDisplay;
}

std::optional<DisplayMode> DisplayModel::CurrentMode(DisplayId display) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ModelDisplay* found = FindLocked(display);
  // An index past the end, as with an empty mode list, means there is no current mode.
  if (!found || found->currentMode >= found->modes.size()) return std::nullopt;
  return found->modes[found->currentMode];
}

std::vector<DisplayMode> DisplayModel::Modes(DisplayId display) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ModelDisplay* found = FindLocked(display);
  return found ? found->modes : std::vector<DisplayMode>{};
}

bool DisplayModel::SetMode(DisplayId display, const DisplayMode& mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refused requests count too.
  ++setModeRequests_;
  ModelDisplay* found = FindLocked(display);
  // The injected failure lasts for one request, and a request for an unknown display uses it up as
  // well.
  if (!found || failNextSetMode_) {
    failNextSetMode_ = false;
    return false;
  }
  // Only the id of the wanted mode matters; sizes come from the model's own entry.
  auto it = std::find_if(found->modes.begin(), found->modes.end(),
                         [&mode](const DisplayMode& m) { return m.id == mode.id; });
  if (it == found->modes.end()) return false;
  const DisplayLayout before = LayoutLocked();
  // The moves are computed from the old snapshot, so it makes no difference that displays are
  // shifted while looping. Choosing the mode already in use moves nothing and queues no notices,
  // but still succeeds.
  for (const DisplayLayout::Move& move : before.MovesForResize(display, it->width, it->height)) {
    ModelDisplay* moved = FindLocked(move.display);
    moved->x = move.x;
    moved->y = move.y;
  }
  found->currentMode = size_t(it - found->modes.begin());
  QueueLocked(DisplayLayout::NoticesBetween(before, LayoutLocked()), switchNoticeDelay_);
  return true;
}

DisplayId DisplayModel::MirrorOf(DisplayId display) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ModelDisplay* found = FindLocked(display);
  return found ? found->mirrorOf : kNoDisplay;
}

bool DisplayModel::IsInMirrorSet(DisplayId display) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ModelDisplay* found = FindLocked(display);
  if (!found) return false;
  if (found->mirrorOf != kNoDisplay) return true;
  return std::any_of(displays_.begin(), displays_.end(),
                     [display](const ModelDisplay& d) { return d.mirrorOf == display; });
}

std::unique_ptr<DisplayConfiguration> DisplayModel::BeginConfiguration() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failNextBegin_) {
    failNextBegin_ = false;
    return nullptr;
  }
  return std::make_unique<DisplayConfiguration>();
}

bool DisplayModel::CompleteConfiguration(const DisplayConfiguration& configuration) {
  std::lock_guard<std::mutex> lock(mutex_);
  // All changes are checked before the first is applied, so a refused configuration leaves the
  // displays untouched.
  for (const auto& change : configuration.MirrorChanges()) {
    if (!ValidMirrorChangeLocked(change)) return false;
  }
  const DisplayLayout before = LayoutLocked();
  for (const auto& change : configuration.MirrorChanges()) ApplyMirrorChangeLocked(change);
  // One comparison covers the whole configuration, so a display's changes are merged into one set
  // of flags.
  QueueLocked(DisplayLayout::NoticesBetween(before, LayoutLocked()), 0);
  return true;
}

bool DisplayModel::AddReconfigurationCallback(ReconfigurationCallback callback, void* userData) {
  {
    // The inner scope releases mutex_ before callbacks_ is entered.
    std::lock_guard<std::mutex> lock(mutex_);
    if (failNextRegistration_) {
      failNextRegistration_ = false;
      return false;
    }
  }
  return callbacks_.Add(callback, userData);
}

bool DisplayModel::RemoveReconfigurationCallback(ReconfigurationCallback callback,
                                                 void* userData) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failNextRemoval_) {
      failNextRemoval_ = false;
      return false;
    }
  }
  return callbacks_.Remove(callback, userData);
}

int DisplayModel::DispatchNotices(std::chrono::milliseconds maxWait) {
  std::vector<DisplayNoticeRecord> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Advanced before the due test, so a notice with no delay is reached by the very next call.
    ++turn_;
    // The stable partition keeps due notices in the order they were queued, and the waiting ones
    // too. A notice with a short delay can still overtake an older one with a long delay.
    auto notDue = std::stable_partition(pending_.begin(), pending_.end(),
                                        [this](const PendingNotice& p) { return p.dueTurn <= turn_; });
    for (auto it = pending_.begin(); it != notDue; ++it) due.push_back(it->notice);
    pending_.erase(pending_.begin(), notDue);
    if (due.empty()) simulatedWait_ += maxWait;
  }
  // Delivered from a local list with mutex_ released, so a callback may call back into the model.
  // Notices it queues go to pending_ and wait for a later turn.
  callbacks_.Deliver(due);
  return int(due.size());
}

std::unique_ptr<ScreenGrabber> DisplayModel::CreateScreenGrabber() {
  return std::make_unique<ModelScreenGrabber>(*this);
}

std::unique_ptr<CursorSource> DisplayModel::CreateCursorSource() {
  return std::make_unique<ModelCursorSource>(*this);
}

DisplayRect DisplayModel::PixelBounds(DisplayId display) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ModelDisplay* found = FindLocked(display);
  if (!found || found->currentMode >= found->modes.size()) return DisplayRect{};
  const DisplayMode& mode = found->modes[found->currentMode];
  // The origin is in points but the size is in pixels, so the size differs from that of Bounds for
  // a mode with more pixels than points.
  return DisplayRect{found->x, found->y, mode.pixelWidth, mode.pixelHeight};
}

bool DisplayModel::CopyCursor(CursorImage& image) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!cursorAvailable_) return false;
  // An unchanged picture is not copied again. The size test also refills an image whose serial
  // happens to match but whose buffer has another length.
  if (image.serial != cursor_.serial || image.pixels.size() != cursor_.pixels.size()) {
    image.width = cursor_.width;
    image.height = cursor_.height;
    image.hotX = cursor_.hotX;
    image.hotY = cursor_.hotY;
    image.pixels.assign(cursor_.pixels.begin(), cursor_.pixels.end());
    image.serial = cursor_.serial;
  }
  return true;
}

bool DisplayModel::CursorPosition(int32_t& x, int32_t& y) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!cursorAvailable_) return false;
  x = cursorX_;
  y = cursorY_;
  return true;
}

ModelDisplay* DisplayModel::FindLocked(DisplayId display) {
  for (ModelDisplay& candidate : displays_) {
    if (candidate.id == display) return &candidate;
  }
  return nullptr;
}

DisplayRect DisplayModel::BoundsLocked(const ModelDisplay& display) const {
  if (display.currentMode >= display.modes.size()) return DisplayRect{display.x, display.y, 0, 0};
  const DisplayMode& mode = display.modes[display.currentMode];
  return DisplayRect{display.x, display.y, mode.width, mode.height};
}

DisplayLayout DisplayModel::LayoutLocked() const {
  DisplayLayout layout;
  for (const ModelDisplay& display : displays_) {
    // A display without a valid current mode is recorded with mode id 0 and an empty size.
    const uint32_t modeId =
        display.currentMode < display.modes.size() ? display.modes[display.currentMode].id : 0;
    layout.Add({display.id, BoundsLocked(display), modeId, display.mirrorOf});
  }
  layout.SetMain(main_);
  return layout;
}

void DisplayModel::QueueLocked(const std::vector<DisplayNoticeRecord>& notices,
                               std::optional<int> delay) {
  if (!delay) return;
  for (const DisplayNoticeRecord& notice : notices) {
    // At turn 5, a delay of 0 makes a notice due at turn 6 and a delay of 2 at turn 8. Without a
    // delay value the notices were dropped above.
    pending_.push_back({notice, turn_ + 1 + *delay});
  }
}

bool DisplayModel::ValidMirrorChangeLocked(const DisplayConfiguration::MirrorChange& change) {
  if (!FindLocked(change.display) || change.display == change.mirrorOf) return false;
  if (change.mirrorOf == kNoDisplay) return true;
  const ModelDisplay* master = FindLocked(change.mirrorOf);
  // A display that is itself mirroring cannot serve as master.
  return master && master->mirrorOf == kNoDisplay;
}

void DisplayModel::ApplyMirrorChangeLocked(const DisplayConfiguration::MirrorChange& change) {
  // Dereferenced without a test: the change must have passed ValidMirrorChangeLocked under the
  // same lock.
  ModelDisplay& display = *FindLocked(change.display);
  // Without this return, unmirroring a display that mirrors nothing would still move it to the
  // right end.
  if (change.mirrorOf == display.mirrorOf) return;
  if (change.mirrorOf != kNoDisplay) {
    const ModelDisplay& master = *FindLocked(change.mirrorOf);
    display.x = master.x;
    display.y = master.y;
  } else {
    // With other displays ending at 1920 and 3200, it lands at x 3200. Its own bounds are
    // excluded, or its old place would push it further right.
    display.x = RightEdgeLocked(display.id);
    display.y = 0;
  }
  display.mirrorOf = change.mirrorOf;
}

int32_t DisplayModel::RightEdgeLocked(DisplayId except) const {
  // Starting at 0 means that displays lying wholly left of the origin give 0, not a negative edge.
  int32_t right = 0;
  for (const ModelDisplay& display : displays_) {
    if (display.id == except) continue;
    const DisplayRect bounds = BoundsLocked(display);
    right = std::max(right, bounds.x + bounds.width);
  }
  return right;
}

}  // namespace qvplatform
