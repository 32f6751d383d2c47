#ifndef QVCAM_QVPUSHCAM_H_
#define QVCAM_QVPUSHCAM_H_

#include "QVCam/Cam.h"
#include "QVDesktop/QVPushFeature.h"

// The pushed camera ("QV_Feature_PushCam"): on the requesting side it
// captures this computer's camera and microphone and streams them to the
// receiver at 10 pictures a second; the host side is its base's. Its
// pipeline's end leaves it in state 1007.
class QVPushCam : public QVPushFeature<Cam> {
 public:
  static constexpr const char* kFacilityName = "QV_Feature_PushCam";
  static constexpr unsigned kSupportedOptions = 310;

  // Reads the picture size from a camera source made for the moment.
  QVPushCam();

  unsigned GetSupportedOptions() override { return kSupportedOptions; }
  unsigned GetRequirement() override;
  void OnStreamerStateChanged(void* streamer, int state) override;

 private:
  void PrepareBoard() override;
  AudioReader* GetSoundReader() override;
  void StopCapture() override;
  void OnPipelineEnded() override;
};

#endif  // QVCAM_QVPUSHCAM_H_
