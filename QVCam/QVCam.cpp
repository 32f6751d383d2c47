/*
 * Sizes the camera feature's board from a short-lived source, then ends the feature either through
 * Stop or when its pipeline ends. Both paths stop the source before the streamer.
 */
#include "QVCam/QVCam.h"

#include "QVCam/QVCamConfiguration.h"
#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "base/LogMessage.h"

QVCam::QVCam() : QVCaptureFeature<Cam>(FacilityType_PlatformCamera) {
  std::unique_ptr<Cam> temporary(CreateSource());
  if (!temporary) return;
  QVSRect rect{0, 0, 0, 0};
  temporary->GetResolution("Resolution", &rect);
  // Checked before the cast: a width of -1 would otherwise wrap to 4294967295.
  m_Board.m_Width = rect.width > 0 ? static_cast<unsigned>(rect.width) : 0;
  m_Board.m_Height = rect.height > 0 ? static_cast<unsigned>(rect.height) : 0;
}

void QVCam::Stop() {
  DisarmEndReport();
  StopSource();
  StopStreamer();
  m_State = kStateStopped;
}

unsigned QVCam::GetRequirement() { return QVCamConfiguration::Instance().GetRequirement(); }

void QVCam::OnPipelineEnded() {
  // One exit only: the streamer is stopped here, and Stop finds none.
  if (m_State.load() == kStateEnded || m_State.load() == kStateStopped) return;
  // Set before the teardown, so a repeated call during it returns above.
  m_State = kStateEnded;
  StopSource();
  StopStreamer();
  LOG(LS_INFO) << "OnMessage: Feature Cam exiting";
  ReportPipelineEnded();
}
