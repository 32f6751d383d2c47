#ifndef QVCAM_MACCAMVIDEOFRAMEREADERCONFIG_H_
#define QVCAM_MACCAMVIDEOFRAMEREADERCONFIG_H_

#include <mutex>
#include <string>

#include "common/QVConfigurable.h"

class MacCamVideoFrameReader;

// The camera picture reader's options; one instance for the process, made
// at start-up. The user interface posts the camera from its camera menu.
// Changes are forwarded to the live reader.
class MacCamVideoFrameReaderConfig : public QVConfigurable {
 public:
  // The camera's display name; empty means the system's default camera.
  static constexpr const char* kVideoSource = "QV_Cam_Config_Video_Source";
  // The folder of the application's installed data (the placeholder
  // picture); by default share/qvsender beside the executable's folder.
  static constexpr const char* kDataFolder = "QV_Cam_Config_Data_Folder";

  static MacCamVideoFrameReaderConfig& Instance();

  MacCamVideoFrameReaderConfig();
  ~MacCamVideoFrameReaderConfig() override;

  // The option's text; empty when it holds no text.
  std::string GetText(const std::string& name);

  // The reader that gets the changes from now on.
  void AttachReader(MacCamVideoFrameReader* reader);
  // Stops forwarding to `reader` (when it is still the attached one); waits
  // for a change being forwarded to it, so that it may be destroyed after.
  void DetachReader(MacCamVideoFrameReader* reader);

  static std::string DefaultDataFolder();

 protected:
  void OnOptionChanged(const std::string& name, const QVObj& value) override;

 private:
  // Held while a change is forwarded, so that a reader cannot go in the
  // middle of it; guards m_pReader.
  std::mutex m_ReaderMutex;
  MacCamVideoFrameReader* m_pReader = nullptr;
};

#endif  // QVCAM_MACCAMVIDEOFRAMEREADERCONFIG_H_
