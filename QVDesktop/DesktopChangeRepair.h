#ifndef QVDESKTOP_DESKTOPCHANGEREPAIR_H_
#define QVDESKTOP_DESKTOPCHANGEREPAIR_H_

#include <string>

#include "QVDesktop/DesktopChanges.h"
#include "platform/audio/AudioDevice.h"

namespace qvplatform {
class AudioDeviceSet;
class DisplayServices;
}  // namespace qvplatform

// At launch, before anything of this run changes the desktop: what an
// earlier run changed and never put back (it was killed or crashed), as its
// DesktopChangeRecord file tells, is put back where the user has not
// changed that setting since: the display's mode while the display still
// shows the mode that run set, a default device while it is still the
// device that run made it. What the user changed meanwhile stays as the
// user left it. Every step is logged, and the file goes afterwards; a file
// that is no such record (corrupt, foreign) is logged and removed, and
// changes nothing.
//
// Threads: the launching thread, before the desktop sources and the sound
// readers run.
class DesktopChangeRepair {
 public:
  // Either may be null (no display or no sound server): the changes of that
  // kind are then left as they are.
  DesktopChangeRepair(qvplatform::DisplayServices* displays, qvplatform::AudioDeviceSet* sound)
      : m_pDisplays(displays), m_pSound(sound) {}

  void Run(const std::string& path);

 private:
  void RepairDisplay(const DesktopChanges::DisplayChange& change);
  void RepairDefault(qvplatform::AudioDirection direction, const DesktopChanges::DeviceChange& change);

  qvplatform::DisplayServices* m_pDisplays;
  qvplatform::AudioDeviceSet* m_pSound;
};

#endif  // QVDESKTOP_DESKTOPCHANGEREPAIR_H_
