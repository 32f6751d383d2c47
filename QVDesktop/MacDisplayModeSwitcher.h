#ifndef QVDESKTOP_MACDISPLAYMODESWITCHER_H_
#define QVDESKTOP_MACDISPLAYMODESWITCHER_H_

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/display/DisplayServices.h"

// Finds display modes by size and switches a display to one, waiting a
// bounded time for the notice that the switch is made. The wait turns the
// services' notice dispatch itself, so it works on any thread, also while
// another thread dispatches (that thread then delivers the notice). The
// switch often runs on the interface thread, which does nothing else
// meanwhile: the bound is a few seconds, well beyond the moment the X
// server reports a change it has made.
class MacDisplayModeSwitcher {
 public:
  enum class Result { kSwitched, kAlreadyThere, kFailed };

  static constexpr int kWaitTurns = 60;
  static constexpr std::chrono::milliseconds kTurn{50};

  explicit MacDisplayModeSwitcher(qvplatform::DisplayServices& services) : m_Services(services) {}

  // The widest 32-bit mode of the display no wider than `maxWidth`, then
  // from there the first no higher than `maxHeight` (pixel sizes); nothing
  // when no mode qualifies. Every mode looked at is logged.
  std::optional<qvplatform::DisplayMode> SearchMode(qvplatform::DisplayId display, int64_t maxWidth,
                                                    int64_t maxHeight);
  // The first 32-bit mode whose pixel size is the current mode's point size
  // (on a high-density display: the low-density mode of the same size).
  std::optional<qvplatform::DisplayMode> SamePointSizeMode(qvplatform::DisplayId display);

  // kAlreadyThere when the display shows that pixel size already.
  Result SwitchTo(qvplatform::DisplayId display, const qvplatform::DisplayMode& mode);

 private:
  static void OnResolutionChange(qvplatform::DisplayId display, uint32_t flags, void* userData);
  void WaitForSwitchNotice();

  qvplatform::DisplayServices& m_Services;
};

#endif  // QVDESKTOP_MACDISPLAYMODESWITCHER_H_
