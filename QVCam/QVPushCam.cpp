/*
 * Supplies the camera's part of a push feature: picture size, frame rate, sound reader and
 * teardown. The pipeline's end marks the state, stops the capture and then reports.
 */
#include "QVCam/QVPushCam.h"

#include "QVCam/QVPushCamConfiguration.h"
#include "base/LogMessage.h"

namespace {

constexpr int kCameraFPS = 10;

}  // namespace

QVPushCam::QVPushCam() : QVPushFeature(FacilityType_PlatformCamera, /*audio_option=*/false) {
  std::unique_ptr<Cam> temporary(CreateSource());
  // Without a source no resolution is stored here.
  if (!temporary) return;
  QVSRect rect{0, 0, 0, 0};
  temporary->GetResolution("Resolution", &rect);
  StoreResolution(rect);
}

unsigned QVPushCam::GetRequirement() { return QVPushCamConfiguration::Instance().GetRequirement(); }

// An ended feature has reported its end already.
void QVPushCam::OnStreamerStateChanged(void* streamer, int state) {
  // This also drops state changes that arrive while OnPipelineEnded is stopping the streamers,
  // since it marks the state first.
  if (m_State.load() != kStateEnded) QVPushFeature::OnStreamerStateChanged(streamer, state);
}

void QVPushCam::PrepareBoard() { m_Board.m_FPS = kCameraFPS; }

// A computer without a microphone still streams its camera.
AudioReader* QVPushCam::GetSoundReader() {
  AudioReader* audio = m_pSource->GetAudioReader();
  if (audio == nullptr) LOG(LS_INFO) << "BuildProducer: No audio device existing";
  return audio;
}

void QVPushCam::StopCapture() {
  StopSource();
  StopStreamers();
}

void QVPushCam::OnPipelineEnded() {
  // The exchange tests and marks in one atomic step, so of two simultaneous calls just one tears
  // down and reports.
  if (m_State.exchange(kStateEnded) == kStateEnded) return;
  StopCapture();
  LOG(LS_INFO) << "OnMessage: Feature PDT exiting";
  ReportPipelineEnded();
}
