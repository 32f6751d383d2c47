/*
 * Sizes the board from a short-lived desktop source at construction and leaves building and
 * starting the pipeline to the base. Stop and the end report meet in m_bExited, which decides
 * whether an end is still told.
 */
#include "QVDesktop/QVDesktop.h"

#include "QVDesktop/QVDesktopConfiguration.h"
#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "base/LogMessage.h"

QVDesktop::QVDesktop() : QVCaptureFeature<Desktop>(FacilityType_PlatformDesktop) {
  std::unique_ptr<Desktop> temporary(CreateSource());
  if (!temporary) return;
  QVSRect rect{0, 0, 0, 0};
  temporary->GetResolution("Resolution", &rect, /*adjust=*/true);
  // A width of -1 is stored as 0, because a negative value cast to unsigned gives no usable size.
  m_Board.m_Width = rect.width > 0 ? static_cast<unsigned>(rect.width) : 0;
  m_Board.m_Height = rect.height > 0 ? static_cast<unsigned>(rect.height) : 0;
}

QVDesktop::~QVDesktop() {
  // Any desktop source's stop puts back the mode the process switched, and
  // does nothing when a session's stop did that already.
  std::unique_ptr<Desktop> restorer(CreateSource());
  if (restorer) restorer->Stop();
}

void QVDesktop::Stop() {
  // Set before the streamer stops, so an end message already queued for the owner thread is
  // dropped by OnPipelineEnded.
  m_bExited = true;
  DisarmEndReport();
  StopStreamer();
  StopSource();
  LOG(LS_INFO) << "Stop: Feature PDT exited!";
  m_State = kStateStopped;
}

unsigned QVDesktop::GetRequirement() { return QVDesktopConfiguration::Instance().GetRequirement(); }

void QVDesktop::QueryStreamFlags(unsigned* mask) { *mask = StreamFlagsFor(m_Board, /*audio_option=*/false); }

void QVDesktop::OnPipelineEnded() {
  if (m_bExited.load()) return;
  ReportPipelineEnded();
}
