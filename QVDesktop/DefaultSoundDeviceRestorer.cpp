/*
 * Keeps a list of default sound devices to put back, one entry per device set, and plays it back
 * when the process exits or gets a hooked signal. Arm and Disarm edit the list under one mutex and
 * pass its oldest entry to the disk record. The exit handler calls RestoreAll directly, while the
 * signal handler hands over to a detached thread through a pipe.
 */
#include "QVDesktop/DefaultSoundDeviceRestorer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "QVDesktop/DesktopChangeRecord.h"
#include "base/LogMessage.h"
#include "platform/audio/AudioDeviceSet.h"

namespace {

// The signal handler's only channel to the watcher thread.
int g_signalPipe[2] = {-1, -1};

const int kHookedSignals[] = {SIGTERM, SIGINT};

}  // namespace

DefaultSoundDeviceRestorer& DefaultSoundDeviceRestorer::Instance() {
  // Never destroyed: the exit handler may run after static destructors.
  static DefaultSoundDeviceRestorer* instance = new DefaultSoundDeviceRestorer;
  return *instance;
}

void DefaultSoundDeviceRestorer::Arm(qvplatform::AudioDeviceSet* devices, const Defaults& saved,
                                     const Defaults& switched) {
  // Concurrent first callers wait here until InstallHooks has returned, so no record is stored
  // before the hooks have been set up.
  static std::once_flag hooks;
  std::call_once(hooks, &DefaultSoundDeviceRestorer::InstallHooks);
  std::lock_guard<std::mutex> lock(m_Mutex);
  // Looked up only when the list goes from empty to one entry, so later records go to the same
  // disk record even if another is installed meanwhile.
  if (m_Records.empty()) m_DiskRecord = DesktopChangeRecord::Installed();
  auto found = std::find_if(m_Records.begin(), m_Records.end(),
                            [devices](const Record& record) { return record.devices == devices; });
  // Re-arming replaces the entry in place, so it keeps its age and the restore order stays the
  // same.
  if (found != m_Records.end()) {
    found->saved = saved;
    found->switched = switched;
  } else {
    m_Records.push_back({devices, saved, switched});
  }
  NoteOnDiskLocked();
}

void DefaultSoundDeviceRestorer::Disarm(qvplatform::AudioDeviceSet* devices) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Records.erase(std::remove_if(m_Records.begin(), m_Records.end(),
                                 [devices](const Record& record) { return record.devices == devices; }),
                  m_Records.end());
  NoteOnDiskLocked();
}

void DefaultSoundDeviceRestorer::RestoreAll() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  // The latest switch first, so the oldest saved defaults win.
  for (auto record = m_Records.rbegin(); record != m_Records.rend(); ++record) {
    LOG(LS_INFO) << "AudioReader - restoring the default sound devices at exit";
    if (!record->saved.input.empty())
      record->devices->SetDefaultDevice(qvplatform::AudioDirection::Input, record->saved.input);
    if (!record->saved.output.empty())
      record->devices->SetDefaultDevice(qvplatform::AudioDirection::Output, record->saved.output);
  }
  // A second call finds no records and sets nothing.
  m_Records.clear();
  NoteOnDiskLocked();
}

void DefaultSoundDeviceRestorer::NoteOnDiskLocked() {
  if (!m_DiskRecord) return;
  if (m_Records.empty()) {
    m_DiskRecord->ForgetSound();
    m_DiskRecord.reset();
    return;
  }
  // Only a direction whose default the switch moved away from the saved one.
  auto change = [](const std::string& saved, const std::string& switched) {
    // Saved "user_output" with switched "qv_loopback" gives a pair to note; an empty saved id, or
    // two equal ids, gives nullopt.
    return saved.empty() || saved == switched
               ? std::nullopt
               : std::optional<DesktopChanges::DeviceChange>(DesktopChanges::DeviceChange{saved, switched});
  };
  const Record& oldest = m_Records.front();
  m_DiskRecord->NoteSound(change(oldest.saved.output, oldest.switched.output),
                          change(oldest.saved.input, oldest.switched.input));
}

void DefaultSoundDeviceRestorer::InstallHooks() {
  std::atexit(&DefaultSoundDeviceRestorer::OnExit);
  // The pipe has to exist before the thread reads it and before a handler can write to it.
  if (pipe2(g_signalPipe, O_CLOEXEC) != 0) {
    LOG(LS_ERROR) << "AudioReader - no pipe for the signal hook; only exit restores the sound devices";
    return;
  }
  // Detached: it blocks on the pipe for the rest of the process.
  std::thread(&DefaultSoundDeviceRestorer::WatchSignals).detach();
  for (int hooked : kHookedSignals) {
    struct sigaction current {};
    // An ignored signal (SIG_IGN) is not at its default either, so it stays ignored.
    if (sigaction(hooked, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = &DefaultSoundDeviceRestorer::OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(hooked, &action, nullptr);
  }
}

void DefaultSoundDeviceRestorer::OnExit() { Instance().RestoreAll(); }

void DefaultSoundDeviceRestorer::OnSignal(int signal) {
  // The handler may interrupt code that is about to check errno, and write can change it.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  if (write(g_signalPipe[1], &number, 1) != 1) {
    // Nothing else is safe here: end as the signal would have.
    ::signal(signal, SIG_DFL);
    // The signal is blocked while its own handler runs, so the raised one takes effect on return.
    raise(signal);
  }
  errno = saved;
}

void DefaultSoundDeviceRestorer::WatchSignals() {
  unsigned char number = 0;
  ssize_t got;
  do {
    got = read(g_signalPipe[0], &number, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) return;
  // RestoreAll locks a mutex, which a handler could not do: it might have interrupted the very
  // thread that holds it.
  Instance().RestoreAll();
  ::signal(number, SIG_DFL);
  raise(number);
}
