#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIppPitch.h"

VSPVideoFilterIppPitch::VSPVideoFilterIppPitch() { AddOption(kRowPitchOption, QVObj(uint32_t{0})); }

VSPVideoFilterIppPitch::~VSPVideoFilterIppPitch() {
  // The hook must not run while the filter is being taken apart.
  RemoveOption(kRowPitchOption);
}

bool VSPVideoFilterIppPitch::SetConfig(const tVideoConfig* config) {
  m_RowPitch = 0;
  return VSPVideoFilterIpp::SetConfig(config);
}

bool VSPVideoFilterIppPitch::Reconfigure(const tVideoConfig* config) {
  if (config->kind == kVideoConfig_RowPitch) {
    m_RowPitch = config->rowPitch;
    return true;
  }
  return VSPVideoFilterIpp::Reconfigure(config);
}

int VSPVideoFilterIppPitch::SourceRowStep(int bytesPerPixel, int width) const {
  const uint32_t pitch = m_RowPitch.load();
  return pitch != 0 ? static_cast<int>(pitch) : VSPVideoFilterIpp::SourceRowStep(bytesPerPixel, width);
}

void VSPVideoFilterIppPitch::OnOptionChanged(const std::string& name, const QVObj& value) {
  if (name == kRowPitchOption) m_RowPitch = value.GetUInt();
}
