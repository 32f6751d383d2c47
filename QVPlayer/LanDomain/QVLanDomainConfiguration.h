#ifndef QVPLAYER_LANDOMAIN_QVLANDOMAINCONFIGURATION_H_
#define QVPLAYER_LANDOMAIN_QVLANDOMAINCONFIGURATION_H_

#include <string>

#include "common/QVConfigurable.h"

// The LAN domain's ports, a process-wide option set. Each option is an int
// and also a notification name: posting it with {"VALUE": port} changes the
// port for later set-ups (see QVConfigurable).
//
// The client opens the session streams at the peer's reception port plus 1
// (every stream type but audio) and plus 2 (audio); with the defaults these
// are the host's video and audio ports.
class QVLanDomainConfiguration : public QVConfigurable {
 public:
  static constexpr const char* kVideoPortKey = "QV_LanDomain_Config_Video_Port";
  static constexpr const char* kAudioPortKey = "QV_LanDomain_Config_Audio_Port";
  static constexpr const char* kReceptionPortKey = "QV_LanDomain_Config_Receiption_Port";

  static constexpr int kDefaultVideoPort = 6619;
  static constexpr int kDefaultAudioPort = 6620;
  static constexpr int kDefaultReceptionPort = 6618;

  // The process-wide set: made before main runs, destroyed at exit.
  static QVLanDomainConfiguration* Instance();

  // Adds the three options with their defaults (video, audio, reception).
  QVLanDomainConfiguration();
  // Removes them (reception, video, audio).
  ~QVLanDomainConfiguration() override;

  int VideoPort();
  int AudioPort();
  int ReceptionPort();

  // The port an option value names; `fallback` when the value is not an int
  // (a post of another kind must not throw in a slot).
  static int PortFromValue(const QVObj& value, int fallback);

 private:
  int ReadPort(const char* key, int fallback);
};

#endif  // QVPLAYER_LANDOMAIN_QVLANDOMAINCONFIGURATION_H_
