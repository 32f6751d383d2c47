#ifndef QVDESKTOP_DEFAULTSOUNDDEVICERESTORER_H_
#define QVDESKTOP_DEFAULTSOUNDDEVICERESTORER_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvplatform {
class AudioDeviceSet;
}

class DesktopChangeRecord;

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
// A SIGKILL or a crash cannot be caught: for those the oldest record is
// also kept on disk, in the installed DesktopChangeRecord, from before the
// switch until the defaults are back, for the next launch to put back.
//
// The usual paths (stop, a failed set-up, destruction) restore through the
// reader itself, which then disarms its record.
class DefaultSoundDeviceRestorer {
 public:
  // Device ids of the default input and output; an empty one stands for
  // none.
  struct Defaults {
    std::string input;
    std::string output;
  };

  static DefaultSoundDeviceRestorer& Instance();

  // Records (or replaces) the defaults to put back (`saved`) through
  // `devices`, which must outlive the record (Disarm before the set goes),
  // while the reader has switched the defaults to `switched`. An empty
  // saved id leaves that direction alone. The first call installs the exit
  // and signal hooks.
  void Arm(qvplatform::AudioDeviceSet* devices, const Defaults& saved, const Defaults& switched);
  // Forgets the record of `devices`; waits while the exit path is using it.
  void Disarm(qvplatform::AudioDeviceSet* devices);
  // Puts back every recorded default and forgets the records.
  void RestoreAll();

 private:
  struct Record {
    qvplatform::AudioDeviceSet* devices;
    Defaults saved;
    Defaults switched;
  };

  DefaultSoundDeviceRestorer() = default;
  // The oldest record, whose defaults a restore puts back last, on disk;
  // none once every record is gone.
  void NoteOnDiskLocked();
  static void InstallHooks();
  static void OnExit();
  static void OnSignal(int signal);
  static void WatchSignals();

  // Guards m_Records. Held while restoring, so Disarm waits for a restore
  // in progress before the reader's device set can go.
  std::mutex m_Mutex;
  std::vector<Record> m_Records;
  // Where the records are kept on disk: the record installed when the
  // first of them was armed.
  std::shared_ptr<DesktopChangeRecord> m_DiskRecord;
};

#endif  // QVDESKTOP_DEFAULTSOUNDDEVICERESTORER_H_
