#ifndef QVCAM_CAMMACAUDIOREADERCONFIG_H_
#define QVCAM_CAMMACAUDIOREADERCONFIG_H_

#include <mutex>
#include <string>

#include "common/QVConfigurable.h"

class CamMacAudioReader;

// The microphone reader's options; one instance for the process, made at
// start-up. The user interface posts the microphone from its menu. Changes
// are forwarded to the live reader and take effect at its next Init.
class CamMacAudioReaderConfig : public QVConfigurable {
 public:
  // The beginning of the microphone's name; empty means the built-in one.
  static constexpr const char* kAudioSource = "QV_Cam_Config_Audio_Source";

  static CamMacAudioReaderConfig& Instance();

  CamMacAudioReaderConfig();
  ~CamMacAudioReaderConfig() override;

  // The option's text; empty when it holds no text.
  std::string GetText(const std::string& name);

  // The reader that gets the changes from now on.
  void AttachReader(CamMacAudioReader* reader);
  // Stops forwarding to `reader` (when it is still the attached one); waits
  // for a change being forwarded to it, so that it may be destroyed after.
  void DetachReader(CamMacAudioReader* reader);

 protected:
  void OnOptionChanged(const std::string& name, const QVObj& value) override;

 private:
  // Held while a change is forwarded, so that a reader cannot go in the
  // middle of it; guards m_pReader.
  std::mutex m_ReaderMutex;
  CamMacAudioReader* m_pReader = nullptr;
};

#endif  // QVCAM_CAMMACAUDIOREADERCONFIG_H_
