/*
 * Selects display modes by pixel size and carries out a switch, then waits for the system to
 * report it. SwitchTo registers a callback, raises a process-wide flag, sets the mode, and
 * dispatches notices until the callback clears the flag or the turns run out. A mutex admits one
 * switch at a time, since all switchers share that flag.
 */
#include "QVDesktop/MacDisplayModeSwitcher.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "QVDesktop/DTMac_DisplayMode.h"
#include "base/LogMessage.h"

namespace {

// The switch in progress: one at a time in the process, so that the flag
// the notice clears is never shared by two waiters.
std::mutex g_switchMutex;
// Cleared by the notice of the switch. A static rather than the switcher's
// member: a notice delivered late on another thread must never reach freed
// memory.
std::atomic<bool> g_waitingForSwitch{false};

}  // namespace

std::optional<qvplatform::DisplayMode> MacDisplayModeSwitcher::SearchMode(qvplatform::DisplayId display,
                                                                          int64_t maxWidth,
                                                                          int64_t maxHeight) {
  const std::vector<DTMac_DisplayMode> modes = DTMac_DisplayMode::SortedByWidth(m_Services.Modes(display));
  size_t first = 0;
  for (; first < modes.size(); ++first) {
    const DTMac_DisplayMode& mode = modes[first];
    LOG(LS_INFO) << "display mode:" << first << ", width:" << mode.Width() << ", height:" << mode.Height()
                 << ", pixels:" << mode.Pixels();
    if (mode.Width() <= maxWidth && mode.Is32BitPixels()) break;
  }
  // Width is not tested again here, so this relies on the list being sorted widest first. With
  // limits of 1920 x 1080 and modes 2560 x 1440, 1920 x 1200 and 1280 x 720, all 32-bit, the first
  // loop stops at 1920 x 1200 and this one returns 1280 x 720.
  for (size_t i = first; i < modes.size(); ++i) {
    if (modes[i].Height() <= maxHeight && modes[i].Is32BitPixels()) return modes[i].Mode();
  }
  return std::nullopt;
}

std::optional<qvplatform::DisplayMode> MacDisplayModeSwitcher::SamePointSizeMode(qvplatform::DisplayId display) {
  const std::optional<qvplatform::DisplayMode> current = m_Services.CurrentMode(display);
  if (!current) return std::nullopt;
  for (const qvplatform::DisplayMode& candidate : m_Services.Modes(display)) {
    const DTMac_DisplayMode mode(candidate);
    // Compares the candidate's pixel size with the current mode's point size; the two differ on a
    // high-density display.
    if (candidate.usableForDesktop && mode.Width() == current->width && mode.Height() == current->height &&
        mode.Is32BitPixels()) {
      return candidate;
    }
  }
  return std::nullopt;
}

MacDisplayModeSwitcher::Result MacDisplayModeSwitcher::SwitchTo(qvplatform::DisplayId display,
                                                                 const qvplatform::DisplayMode& mode) {
  const std::optional<qvplatform::DisplayMode> current = m_Services.CurrentMode(display);
  // Compares pixels only, so a mode that differs just in refresh rate counts as already there and
  // is not set.
  if (current && current->pixelWidth == mode.pixelWidth && current->pixelHeight == mode.pixelHeight) {
    return Result::kAlreadyThere;
  }
  std::lock_guard<std::mutex> oneSwitch(g_switchMutex);
  if (!m_Services.AddReconfigurationCallback(OnResolutionChange, &g_waitingForSwitch)) {
    LOG(LS_ERROR) << "SwitchTo: Register DisplayReconfigured Error";
    return Result::kFailed;
  }
  // Raised after registering but before SetMode, because the notice may arrive while SetMode is
  // still running; raising it later could wipe out that notice and make the wait run its full
  // length.
  g_waitingForSwitch.store(true);
  LOG(LS_INFO) << "Change resolution, width:" << mode.pixelWidth << ", height:" << mode.pixelHeight;
  const bool accepted = m_Services.SetMode(display, mode);
  if (accepted) WaitForSwitchNotice();
  g_waitingForSwitch.store(false);
  if (!m_Services.RemoveReconfigurationCallback(OnResolutionChange, &g_waitingForSwitch)) {
    LOG(LS_ERROR) << "SwitchTo: UnRegister DisplayReconfigured Error";
  }
  // Acceptance by SetMode decides the result. A wait that ends without a notice still counts as
  // switched.
  return accepted ? Result::kSwitched : Result::kFailed;
}

void MacDisplayModeSwitcher::WaitForSwitchNotice() {
  // At most 60 turns of 50 ms, about 3 seconds when every turn lasts its full time.
  for (int turn = 0; turn < kWaitTurns && g_waitingForSwitch.load(); ++turn) {
    m_Services.DispatchNotices(kTurn);
  }
}

void MacDisplayModeSwitcher::OnResolutionChange(qvplatform::DisplayId display, uint32_t flags,
                                                void* userData) {
  constexpr uint32_t kSwitchFlags =
      qvplatform::DisplayNotice::kSetMode | qvplatform::DisplayNotice::kDesktopShapeChanged;
  // Other notices, such as the one that begins a configuration, must not end the wait.
  if ((flags & kSwitchFlags) == 0) return;
  char line[64];
  std::snprintf(line, sizeof line, "OnResolutionChange %08X %08X", display, flags);
  LOG(LS_INFO) << line;
  static_cast<std::atomic<bool>*>(userData)->store(false);
}
