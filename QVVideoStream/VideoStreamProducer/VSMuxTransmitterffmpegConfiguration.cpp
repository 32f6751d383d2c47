/*
 * Registers the recording's file name as an option with a default, for as long as the process-wide
 * object lives, and reads it back as text.
 */
#include "QVVideoStream/VideoStreamProducer/VSMuxTransmitterffmpegConfiguration.h"

namespace {

VSMuxTransmitterffmpegConfiguration g_muxTransmitterConfiguration;

}  // namespace

VSMuxTransmitterffmpegConfiguration& VSMuxTransmitterffmpegConfiguration::Instance() {
  return g_muxTransmitterConfiguration;
}

VSMuxTransmitterffmpegConfiguration::VSMuxTransmitterffmpegConfiguration() {
  AddOption(kFileName, QVObj(kDefaultFileName));
}

VSMuxTransmitterffmpegConfiguration::~VSMuxTransmitterffmpegConfiguration() { RemoveOption(kFileName); }

std::string VSMuxTransmitterffmpegConfiguration::GetFileName() {
  const QVObj value = GetOption(kFileName);
  // Only the type is checked, so an empty text is returned as it is.
  return value.GetType() == QVObj::TYPE_STRING ? std::string(value.GetString()) : std::string(kDefaultFileName);
}
