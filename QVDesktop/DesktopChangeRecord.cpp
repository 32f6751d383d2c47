/*
 * Keeps the outstanding changes in memory and rewrites the file from them at each note or forget.
 * Both happen under m_Mutex, so the file follows the order of the calls. A separate static mutex
 * guards the installed pointer, and Installed hands out a shared copy, so a record stays alive for
 * its holder after another is installed.
 */
#include "QVDesktop/DesktopChangeRecord.h"

#include "QVDesktop/DesktopChangeFile.h"
#include "base/LogMessage.h"

void DesktopChangeRecord::Install(std::shared_ptr<DesktopChangeRecord> record) {
  std::lock_guard<std::mutex> lock(InstallMutex());
  InstalledRecord() = std::move(record);
}

std::shared_ptr<DesktopChangeRecord> DesktopChangeRecord::Installed() {
  std::lock_guard<std::mutex> lock(InstallMutex());
  return InstalledRecord();
}

std::mutex& DesktopChangeRecord::InstallMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<DesktopChangeRecord>& DesktopChangeRecord::InstalledRecord() {
  // Never destroyed: the exit handlers that put the desktop back may run
  // after the static destructors.
  static auto* installed = new std::shared_ptr<DesktopChangeRecord>;
  return *installed;
}

void DesktopChangeRecord::NoteDisplay(const DesktopChanges::DisplayChange& change) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Changes.display = change;
  WriteLocked();
}

void DesktopChangeRecord::ForgetDisplay() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Changes.display.reset();
  WriteLocked();
}

void DesktopChangeRecord::NoteSound(const std::optional<DesktopChanges::DeviceChange>& output,
                                    const std::optional<DesktopChanges::DeviceChange>& input) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  // Both directions are replaced together; nullopt drops that direction.
  m_Changes.output = output;
  m_Changes.input = input;
  WriteLocked();
}

void DesktopChangeRecord::ForgetSound() { NoteSound(std::nullopt, std::nullopt); }

// The caller holds m_Mutex. After a failed write m_Changes keeps the change, so the next note or
// forget tries to write it again.
void DesktopChangeRecord::WriteLocked() {
  std::string reason;
  if (!DesktopChangeFile::Write(m_Path, m_Changes, &reason)) {
    LOG(LS_ERROR) << "DesktopChangeRecord: the desktop's changes go unrecorded: " << reason;
  }
}
