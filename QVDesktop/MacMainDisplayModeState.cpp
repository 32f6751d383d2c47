/*
 * Remembers the user's main display mode across switches and puts it back once. SwitchMain saves
 * the mode only on the first successful switch, and Restore sets it and clears the state. A change
 * record, if installed, is kept in step at each stage. The mutex is held through the whole switch,
 * including its wait, so a notice callback run meanwhile must not call into this class.
 */
#include "QVDesktop/MacMainDisplayModeState.h"

#include "QVDesktop/DesktopChangeRecord.h"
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
  // While a switch is outstanding the saved mode is kept: going from 2560 x 1440 to 1920 x 1080
  // and then to 1280 x 720 still restores 2560 x 1440.
  std::optional<qvplatform::DisplayMode> userMode = outstanding ? m_SavedMode : services->CurrentMode(display);
  const std::shared_ptr<DesktopChangeRecord> record = outstanding ? m_Record : DesktopChangeRecord::Installed();
  const std::string name = services->DisplayName(display);
  // Noted before the switch, so that a process killed in the middle of it leaves a record behind.
  if (record && userMode) {
    record->NoteDisplay({name, DesktopChanges::Mode::Of(*userMode), DesktopChanges::Mode::Of(mode)});
  }
  const MacDisplayModeSwitcher::Result result = MacDisplayModeSwitcher(*services).SwitchTo(display, mode);
  if (result == MacDisplayModeSwitcher::Result::kSwitched && !outstanding && userMode) {
    m_Services = services;
    m_Display = display;
    m_SavedMode = userMode;
    m_Record = record;
  }
  if (record) NoteWhatTheDisplayShows(*record, *services, display, name);
  return result != MacDisplayModeSwitcher::Result::kFailed;
}

// Corrects the advance note with the mode really shown, which may not be the one requested. The
// caller holds the mutex.
void MacMainDisplayModeState::NoteWhatTheDisplayShows(DesktopChangeRecord& record,
                                                      qvplatform::DisplayServices& services,
                                                      qvplatform::DisplayId display, const std::string& name) {
  const std::optional<qvplatform::DisplayMode> shown = services.CurrentMode(display);
  if (!m_SavedMode) {
    record.ForgetDisplay();  // the switch was not needed or failed: nothing of ours is on the display
  } else if (shown) {
    record.NoteDisplay({name, DesktopChanges::Mode::Of(*m_SavedMode), DesktopChanges::Mode::Of(*shown)});
  }
}

bool MacMainDisplayModeState::IsSwitchOutstanding() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_SavedMode.has_value();
}

// Returns whether a switch was outstanding, not whether the mode could be set. A second call finds
// nothing saved and returns false, so Stop, the source's destructor and process exit may each call
// it.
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
  if (m_Record) m_Record->ForgetDisplay();
  m_Record.reset();
  return true;
}
