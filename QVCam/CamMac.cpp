/*
 * Makes the camera's readers by name through the registry, whose void* results must really be
 * VideoFrameReader* and AudioReader*, and owns them, so the raw pointers it hands out die with it.
 */
#include "QVCam/CamMac.h"

#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "common/FacilityRegistry.h"

CamMac::CamMac() = default;

CamMac::~CamMac() {
  m_pAudioReader.reset();
  m_pVideoReader.reset();
}

VideoFrameReader* CamMac::GetVideoFrameReader() {
  if (m_pVideoReader) return m_pVideoReader.get();
  std::unique_ptr<VideoFrameReader> reader(
      static_cast<VideoFrameReader*>(FacilityRegistry::Instance()->Create(kVideoReaderName)));
  // A reader whose Init fails is destroyed on return, since only success moves it into the member.
  if (reader && reader->Init()) m_pVideoReader = std::move(reader);
  return m_pVideoReader.get();
}

AudioReader* CamMac::GetAudioReader() {
  if (!m_pAudioReader) {
    m_pAudioReader.reset(
        static_cast<AudioReader*>(FacilityRegistry::Instance()->Create(kAudioReaderName)));
  }
  return m_pAudioReader.get();
}

void CamMac::GetResolution(const std::string& name, QVSRect* out) {
  if (name != "Resolution" || out == nullptr) return;
  *out = QVSRect{0, 0, kPictureWidth, kPictureHeight};
}
