#ifndef QVDESKTOP_DESKTOPCHANGERECORD_H_
#define QVDESKTOP_DESKTOPCHANGERECORD_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QVDesktop/DesktopChanges.h"

// The record of what this run has changed on the user's desktop and not yet
// put back, kept on disk (DesktopChangeFile) so that a run that ends without
// its own restore (SIGKILL, a crash, a power cut) tells the next launch what
// to put back (DesktopChangeRepair). Whoever changes the desktop notes the
// change before making it and forgets it once it is undone; every note and
// every forget rewrites the file before it returns, and the file goes when
// nothing is left.
//
// The application installs one record for the process; the main display's
// mode state and the sound device restorer note their changes in the one
// installed when they make them. With none installed nothing is noted
// (tests, and any process that is not the application).
//
// Threads: any; one lock guards the notes and the file.
class DesktopChangeRecord {
 public:
  explicit DesktopChangeRecord(std::string path) : m_Path(std::move(path)) {}

  static void Install(std::shared_ptr<DesktopChangeRecord> record);
  static void Uninstall() { Install(nullptr); }
  // Null when none is installed.
  static std::shared_ptr<DesktopChangeRecord> Installed();

  // Each writes the file before it returns; a file that cannot be written
  // is logged, and the change goes ahead unrecorded.
  void NoteDisplay(const DesktopChanges::DisplayChange& change);
  void ForgetDisplay();
  void NoteSound(const std::optional<DesktopChanges::DeviceChange>& output,
                 const std::optional<DesktopChanges::DeviceChange>& input);
  void ForgetSound();

 private:
  static std::mutex& InstallMutex();
  static std::shared_ptr<DesktopChangeRecord>& InstalledRecord();
  void WriteLocked();

  const std::string m_Path;
  std::mutex m_Mutex;  // guards m_Changes and the file
  DesktopChanges m_Changes;
};

#endif  // QVDESKTOP_DESKTOPCHANGERECORD_H_
