#ifndef QVCAM_CAMMAC_H_
#define QVCAM_CAMMAC_H_

#include <memory>
#include <string>

#include "QVCam/Cam.h"

// The camera source: hands out the camera's picture and sound readers,
// each made through the facility registry on first request and kept until
// the source goes. The readers start and stop with the pipeline's reader
// stages, so the source itself has nothing to start.
class CamMac : public Cam {
 public:
  static constexpr const char* kVideoReaderName = "VideoFrameReader_Cam_Mac";
  static constexpr const char* kAudioReaderName = "Audio_Reader_Cam_Mac";
  static constexpr int kPictureWidth = 640;
  static constexpr int kPictureHeight = 480;

  CamMac();
  // The sound reader goes first, then the picture reader.
  ~CamMac() override;

  bool Init() override { return true; }
  bool Start() override { return true; }
  bool Stop() override { return true; }
  // Null, and nothing kept, when the reader cannot be made or initialised;
  // a later call tries again.
  VideoFrameReader* GetVideoFrameReader() override;
  // Not initialised here: the audio reader stage does that with the sound
  // configuration. Null when the facility is missing.
  AudioReader* GetAudioReader() override;
  void GetResolution(const std::string& name, QVSRect* out) override;

 private:
  std::unique_ptr<VideoFrameReader> m_pVideoReader;
  std::unique_ptr<AudioReader> m_pAudioReader;
};

#endif  // QVCAM_CAMMAC_H_
