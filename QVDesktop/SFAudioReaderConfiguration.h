#ifndef QVDESKTOP_SFAUDIOREADERCONFIGURATION_H_
#define QVDESKTOP_SFAUDIOREADERCONFIGURATION_H_

#include <string>

#include "common/QVConfigurable.h"

// The system sound reader's options; one instance for the process, made at
// start-up. The user interface posts the output device.
class SFAudioReaderConfiguration : public QVConfigurable {
 public:
  // The device (a name prefix is enough) that becomes the system's default
  // output and input while a system sound reader lives; empty leaves the
  // system's devices alone.
  static constexpr const char* kSystemSoundOutput = "QV_VSP_System_Sound_Output";

  static SFAudioReaderConfiguration& Instance();

  SFAudioReaderConfiguration();
  ~SFAudioReaderConfiguration() override;

  // The option's text; empty when it holds no text.
  std::string GetText(const std::string& name);
};

#endif  // QVDESKTOP_SFAUDIOREADERCONFIGURATION_H_
