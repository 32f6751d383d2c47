#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIppPitch.h"

VSPVideoFilterIppPitch::VSPVideoFilterIppPitch() { AddOption(kRowPitchOption, QVObj(uint32_t{0})); }

VSPVideoFilterIppPitch::~VSPVideoFilterIppPitch() {
  // The hook must not run while the filter is being taken apart.
  RemoveOption(kRowPitchOption);
}

bool VSPVideoFilterIppPitch::SetConfig(const tVideoConfig* config) {
  SetRowPitch(0);
  return VSPVideoFilterIpp::SetConfig(config);
}

void VSPVideoFilterIppPitch::OnOptionChanged(const std::string& name, const QVObj& value) {
  if (name == kRowPitchOption) SetRowPitch(value.GetUInt());
}
