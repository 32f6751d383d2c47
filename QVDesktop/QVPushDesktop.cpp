#include "QVDesktop/QVPushDesktop.h"

#include "QVDesktop/QVPushDesktopConfiguration.h"
#include "base/LogMessage.h"

QVPushDesktop::QVPushDesktop() : QVPushFeature(FacilityType_PlatformDesktop, /*audio_option=*/true) {
  std::unique_ptr<Desktop> temporary(CreateSource());
  if (temporary) ReadResolution(temporary.get(), /*adjust=*/true);
}

QVPushDesktop::~QVPushDesktop() {
  // Any desktop source's stop puts back the mode the process switched, and
  // does nothing when a session's stop did that already.
  std::unique_ptr<Desktop> restorer(CreateSource());
  if (restorer) restorer->Stop();
}

unsigned QVPushDesktop::GetRequirement() { return QVPushDesktopConfiguration::Instance().GetRequirement(); }

void QVPushDesktop::OnProducerSourceCreated() { ReadResolution(m_pSource.get(), /*adjust=*/false); }

// Sound only when the options leave it on; a missing reader costs only it.
AudioReader* QVPushDesktop::GetSoundReader() {
  if (!m_Board.m_bAudio) return nullptr;
  AudioReader* audio = m_pSource->GetAudioReader();
  if (audio == nullptr) LOG(LS_ERROR) << "BuildProducer: Get audio reader failed!!!";
  return audio;
}

void QVPushDesktop::StopCapture() {
  StopStreamers();
  StopSource();
  LOG(LS_INFO) << "Stop: Feature PDT exited!";
}

void QVPushDesktop::ReadResolution(Desktop* source, bool adjust) {
  QVSRect rect{0, 0, 0, 0};
  source->GetResolution("Resolution", &rect, adjust);
  StoreResolution(rect);
}
