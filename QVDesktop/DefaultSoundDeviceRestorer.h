#ifndef QVDESKTOP_DEFAULTSOUNDDEVICERESTORER_H_
#define QVDESKTOP_DEFAULTSOUNDDEVICERESTORER_H_

#include <mutex>
#include <string>
#include <vector>

namespace qvplatform {
class AudioDeviceSet;
}

// The last line of defence for the user's sound: while a reader has the
// system's default devices switched to the loopback device, it records here
// what to put back, so that a process that ends without stopping the reader
// still restores them:
//   - at exit() or a return from main (an atexit handler);
//   - on SIGTERM and SIGINT, but only where those still have their default
//     action (an application that handles them itself ends through exit()).
//     The handler only writes the signal's number to a pipe; a thread
//     waiting on it restores the devices and then re-raises the signal with
//     its default action, so the process still ends by that signal.
// A SIGKILL or a crash cannot be caught.
//
// The usual paths (stop, a failed set-up, destruction) restore through the
// reader itself, which then disarms its record.
class DefaultSoundDeviceRestorer {
 public:
  static DefaultSoundDeviceRestorer& Instance();

  // Records (or replaces) the defaults to put back through `devices`,
  // which must outlive the record (Disarm before the set goes). An empty id
  // leaves that direction alone. The first call installs the exit and
  // signal hooks.
  void Arm(qvplatform::AudioDeviceSet* devices, const std::string& input, const std::string& output);
  // Forgets the record of `devices`; waits while the exit path is using it.
  void Disarm(qvplatform::AudioDeviceSet* devices);
  // Puts back every recorded default and forgets the records.
  void RestoreAll();

 private:
  struct Record {
    qvplatform::AudioDeviceSet* devices;
    std::string input;
    std::string output;
  };

  DefaultSoundDeviceRestorer() = default;
  static void InstallHooks();
  static void OnExit();
  static void OnSignal(int signal);
  static void WatchSignals();

  // Guards m_Records. Held while restoring, so Disarm waits for a restore
  // in progress before the reader's device set can go.
  std::mutex m_Mutex;
  std::vector<Record> m_Records;
};

#endif  // QVDESKTOP_DEFAULTSOUNDDEVICERESTORER_H_
