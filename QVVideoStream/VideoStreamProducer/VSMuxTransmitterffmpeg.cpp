/*
 * Feeds encoded media to a muxer it owns and raises the muxer's signals again as its own. Init
 * builds and connects the muxer and keeps it only once it is ready; before that, incoming data and
 * requests are dropped. Destroying the muxer is what finishes the file.
 */
#include "QVVideoStream/VideoStreamProducer/VSMuxTransmitterffmpeg.h"

#include <new>
#include <string>

#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSMuxTransmitterffmpegConfiguration.h"
#include "common/FacilityRegistry.h"

VSMuxTransmitterffmpeg::~VSMuxTransmitterffmpeg() {
  // Stop taking media before the muxer writes the end of the file.
  disconnect_all();
  m_pMuxer.reset();
}

bool VSMuxTransmitterffmpeg::Init() {
  const std::string fileName = VSMuxTransmitterffmpegConfiguration::Instance().GetFileName();
  // Without a board, sound is false, and the muxer's Init then fails because it needs the same
  // board.
  const auto* board =
      static_cast<const VSBulletinBoard*>(FacilityRegistry::Instance()->GetObject(VSBulletinBoard::kObjectName));
  // A sound stream that never gets a packet has no rate to state.
  const bool sound = board && board->m_AudioConfig[0] > 0;
  std::unique_ptr<VSMuxerffmpeg> muxer(new (std::nothrow) VSMuxerffmpeg(fileName));
  // On failure the local pointer frees the muxer, and m_pMuxer stays as it was.
  if (!muxer || !muxer->Init(true, sound)) return false;
  muxer->SignalDataReady.connect(this, &VSMuxTransmitterffmpeg::OnMuxerDataReady);
  muxer->SignalDataRequest.connect(this, &VSMuxTransmitterffmpeg::OnMuxerDataRequest);
  muxer->SignalStateChanged.connect(this, &VSMuxTransmitterffmpeg::OnMuxerStateChanged);
  m_pMuxer = std::move(muxer);
  return true;
}

void VSMuxTransmitterffmpeg::OnDataReady(int kind, void* payload) {
  if (m_pMuxer) m_pMuxer->OnDataReady(kind, payload);
}

void VSMuxTransmitterffmpeg::OnDataRequest(int kind, void* payload) {
  if (m_pMuxer) m_pMuxer->OnDataRequest(kind, payload);
}

// In file mode the muxer's OnDataReady completes no frame in memory, so it raises no data signal.
void VSMuxTransmitterffmpeg::OnMuxerDataReady(int kind, void* payload) { SignalDataReady(kind, payload); }

void VSMuxTransmitterffmpeg::OnMuxerDataRequest(int kind, void* payload) { SignalDataRequest(kind, payload); }

// Listeners get the transmitter as the sender, not the inner muxer.
void VSMuxTransmitterffmpeg::OnMuxerStateChanged(void*, int code) { SignalStateChanged(this, code); }
