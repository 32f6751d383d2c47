#ifndef QVCAM_QVCAM_H_
#define QVCAM_QVCAM_H_

#include "QVCam/Cam.h"
#include "QVDesktop/QVCaptureFeature.h"

// The camera feature ("QV_Feature_Cam", facility type 1): on the host side
// it captures this computer's camera and microphone for the peer that asked
// for it, at 10 pictures a second.
class QVCam : public QVCaptureFeature<Cam> {
 public:
  static constexpr const char* kFacilityName = "QV_Feature_Cam";
  static constexpr unsigned kSupportedOptions = 310;
  static constexpr unsigned kDefaultOptions = 50;
  static constexpr unsigned kStreamFlags = 0x8FF;
  static constexpr int kFramesPerSecond = 10;

  // Reads the picture size from a camera source made for the moment.
  QVCam();

  void Stop() override;
  unsigned GetSupportedOptions() override { return kSupportedOptions; }
  unsigned GetDefaultOptions() override { return kDefaultOptions; }
  unsigned GetRequirement() override;
  // Every stream type the camera session may use, whatever the options,
  // and a video sub-stream for every stripe of the agreed encoder.
  void QueryStreamFlags(unsigned* mask) override { *mask = kStreamFlags | VideoSubStreamFlags(m_Board); }

 protected:
  void OnPipelineEnded() override;
  void PrepareBoard() override { m_Board.m_FPS = kFramesPerSecond; }
};

#endif  // QVCAM_QVCAM_H_
