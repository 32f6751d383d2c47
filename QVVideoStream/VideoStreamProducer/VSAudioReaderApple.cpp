/*
 * Links a sound source to the next stage: Init connects the source's signals and copies its
 * configuration, and from then on packets pass straight through OnDataReady without touching the
 * worker thread. The worker only brackets the capture, starting the source, sleeping on
 * m_StopEvent and stopping it, so a source must be attached before it runs.
 */
#include "QVVideoStream/VideoStreamProducer/VSAudioReaderApple.h"

#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "base/LogMessage.h"

VSAudioReaderApple::VSAudioReaderApple() { SetName(kWorkerName, this); }

VSAudioReaderApple::~VSAudioReaderApple() {
  // A packet may still be passing on the sound thread if the reader was
  // never stopped: let it finish before the members go.
  disconnect_all();
}

bool VSAudioReaderApple::Init(AudioReader* source) {
  if (!source) return false;
  Attach(source);
  m_State.store(kState_Initialised);
  if (!source->Init()) return false;
  m_AudioConfig = *source->GetAudioConfig();
  return true;
}

void VSAudioReaderApple::Attach(AudioReader* source) {
  m_pSource = source;
  source->SignalDataReady.connect(this, &VSAudioReaderApple::OnDataReady);
  source->SignalStateChanged.connect(this, &VSAudioReaderApple::OnSourceStateChanged);
}

void VSAudioReaderApple::OnDataReady(int kind, void* package) {
  if (m_bSuspended.load()) return;
  SignalDataReady(kind, package);
}

// A source that exits by itself ends the stage just as a stop does; other codes are ignored.
void VSAudioReaderApple::OnSourceStateChanged(void* source, int code) {
  if (code == kState_Exiting) OnWorkStop();
}

void VSAudioReaderApple::OnWorkStart() { m_State.store(kState_Running); }

void VSAudioReaderApple::OnWorkStop() {
  m_State.store(kState_Stopped);
  // The event stays set until a wait takes it, so a stop that comes before DoWork waits is not
  // lost.
  m_StopEvent.Set();
}

void VSAudioReaderApple::DoWork() {
  m_pSource->Start();
  m_StopEvent.Wait(-1);  // woken by OnWorkStop
  m_pSource->Stop();
}

void VSAudioReaderApple::OnWorkDone() {
  LOG_TAG(LS_INFO, "OnWorkDone") << "Audio stage request exit";
  SignalStateChanged(this, kState_Exiting);
}
