#ifndef QVDESKTOP_MACMAINDISPLAYMODESTATE_H_
#define QVDESKTOP_MACMAINDISPLAYMODESTATE_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/display/DisplayServices.h"

class DesktopChangeRecord;

// The user's own mode of the main display while a desktop source has it
// switched to suit a receiver: one for the process, whichever source made
// the switch. The first switch keeps the mode the user had; later switches
// before a restore keep that one, so the user's mode is never replaced by
// one of ours. Restore puts it back; so does process exit. Each switch is
// noted in the installed DesktopChangeRecord before it is made, with the
// mode the display shows once it is, and forgotten once it is undone, so
// that a run that cannot restore (SIGKILL) leaves the next launch a note.
class MacMainDisplayModeState {
 public:
  static MacMainDisplayModeState& Instance();

  MacMainDisplayModeState() = default;
  MacMainDisplayModeState(const MacMainDisplayModeState&) = delete;
  MacMainDisplayModeState& operator=(const MacMainDisplayModeState&) = delete;
  // Process exit: puts the user's mode back.
  ~MacMainDisplayModeState();

  // Switches `display` to `mode` and bounds the wait for it. False when the
  // switch was refused.
  bool SwitchMain(const std::shared_ptr<qvplatform::DisplayServices>& services, qvplatform::DisplayId display,
                  const qvplatform::DisplayMode& mode);
  // True while one of our switches has not been undone.
  bool IsSwitchOutstanding();
  // Puts the user's mode back when a switch is outstanding; true when it did.
  bool Restore();

 private:
  // After a switch: the outstanding switch with the mode the display shows
  // now, or no note at all when nothing of ours is on it.
  void NoteWhatTheDisplayShows(DesktopChangeRecord& record, qvplatform::DisplayServices& services,
                               qvplatform::DisplayId display, const std::string& name);

  std::mutex m_Mutex;  // one switch or restore at a time; guards the members below
  std::shared_ptr<qvplatform::DisplayServices> m_Services;  // those the user's mode came from
  qvplatform::DisplayId m_Display = qvplatform::kNoDisplay;
  std::optional<qvplatform::DisplayMode> m_SavedMode;        // set only while a switch is outstanding
  std::shared_ptr<DesktopChangeRecord> m_Record;              // where the outstanding switch is noted
};

#endif  // QVDESKTOP_MACMAINDISPLAYMODESTATE_H_
