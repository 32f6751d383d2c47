/*
 * Base handling of geometry records: each is copied whole and accepted.
 */
#include "QVVideoStream/VideoStreamProducer/VSPFilter.h"

bool VSPFilter::SetConfig(const tVideoConfig* config) {
  m_Config = *config;
  return true;
}

void VSPFilter::OnReconfig(tVideoConfig* config) {
  // Kept here as well, whatever an override of Reconfigure does with it.
  if (config->kind == kVideoConfig_Open) m_Config = *config;
  Reconfigure(config);
}

bool VSPFilter::Reconfigure(const tVideoConfig* config) {
  m_Config = *config;
  return true;
}
