#include "QVDesktop/MacMainDisplayModeState.h"

#include "QVDesktop/MacDisplayModeSwitcher.h"
#include "base/LogMessage.h"

MacMainDisplayModeState& MacMainDisplayModeState::Instance() {
  // Made on first use, so it goes before the display services it holds.
  static MacMainDisplayModeState state;
  return state;
}

MacMainDisplayModeState::~MacMainDisplayModeState() { Restore(); }

bool MacMainDisplayModeState::SwitchMain(const std::shared_ptr<qvplatform::DisplayServices>& services,
                                         qvplatform::DisplayId display, const qvplatform::DisplayMode& mode) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  const bool outstanding = m_SavedMode.has_value();
  std::optional<qvplatform::DisplayMode> userMode = outstanding ? m_SavedMode : services->CurrentMode(display);
  const MacDisplayModeSwitcher::Result result = MacDisplayModeSwitcher(*services).SwitchTo(display, mode);
  if (result == MacDisplayModeSwitcher::Result::kSwitched && !outstanding && userMode) {
    m_Services = services;
    m_Display = display;
    m_SavedMode = userMode;
  }
  return result != MacDisplayModeSwitcher::Result::kFailed;
}

bool MacMainDisplayModeState::IsSwitchOutstanding() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_SavedMode.has_value();
}

bool MacMainDisplayModeState::Restore() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (!m_SavedMode) return false;
  LOG(LS_INFO) << "Restore back to original main display resolution";
  if (MacDisplayModeSwitcher(*m_Services).SwitchTo(m_Display, *m_SavedMode) ==
      MacDisplayModeSwitcher::Result::kFailed) {
    LOG(LS_ERROR) << "Restore: the original main display resolution could not be set";
  }
  m_SavedMode.reset();
  m_Services.reset();
  m_Display = qvplatform::kNoDisplay;
  return true;
}
