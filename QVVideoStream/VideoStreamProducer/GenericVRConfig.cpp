#include "QVVideoStream/VideoStreamProducer/GenericVRConfig.h"

#include "QVVideoStream/VideoStreamProducer/VSVideoReaderGeneric.h"

namespace {

GenericVRConfig g_genericVRConfig;

}  // namespace

GenericVRConfig& GenericVRConfig::Instance() { return g_genericVRConfig; }

GenericVRConfig::GenericVRConfig() { AddOption(kVideoFPS, QVObj(static_cast<int32_t>(kFeatureRate))); }

GenericVRConfig::~GenericVRConfig() { RemoveOption(kVideoFPS); }

int GenericVRConfig::GetVideoFPS() {
  const QVObj value = GetOption(kVideoFPS);
  return value.GetType() == QVObj::TYPE_INT32 ? value.GetInt() : kFeatureRate;
}

void GenericVRConfig::SetReader(VSVideoReaderGeneric* reader) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_pReader = reader;
}

void GenericVRConfig::ForgetReader(VSVideoReaderGeneric* reader) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_pReader == reader) m_pReader = nullptr;
}

void GenericVRConfig::OnOptionChanged(const std::string& name, const QVObj& value) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_pReader) m_pReader->OnRateOptionChanged(name, value);
}
