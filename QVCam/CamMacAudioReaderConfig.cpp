/*
 * Keeps the microphone option and passes its changes to the one attached reader, under a lock
 * shared with attaching and detaching.
 */
#include "QVCam/CamMacAudioReaderConfig.h"

#include "QVCam/CamMacAudioReader.h"

namespace {

CamMacAudioReaderConfig g_camMacAudioReaderConfig;

}  // namespace

CamMacAudioReaderConfig& CamMacAudioReaderConfig::Instance() { return g_camMacAudioReaderConfig; }

CamMacAudioReaderConfig::CamMacAudioReaderConfig() { AddOption(kAudioSource, QVObj("")); }

CamMacAudioReaderConfig::~CamMacAudioReaderConfig() { RemoveOption(kAudioSource); }

std::string CamMacAudioReaderConfig::GetText(const std::string& name) {
  const QVObj value = GetOption(name);
  return value.GetType() == QVObj::TYPE_STRING ? std::string(value.GetString()) : std::string();
}

void CamMacAudioReaderConfig::AttachReader(CamMacAudioReader* reader) {
  std::lock_guard<std::mutex> lock(m_ReaderMutex);
  m_pReader = reader;
}

void CamMacAudioReaderConfig::DetachReader(CamMacAudioReader* reader) {
  std::lock_guard<std::mutex> lock(m_ReaderMutex);
  // A reader that a later AttachReader has replaced must not cut off its successor when it goes.
  if (m_pReader == reader) m_pReader = nullptr;
}

void CamMacAudioReaderConfig::OnOptionChanged(const std::string& name, const QVObj& value) {
  std::lock_guard<std::mutex> lock(m_ReaderMutex);
  // Called with m_ReaderMutex held, and the mutex is not recursive: OnConfigChanged must not
  // attach or detach a reader.
  if (m_pReader) m_pReader->OnConfigChanged(name, value);
}
