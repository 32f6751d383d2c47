/*
 * Keeps one text option registered for the life of a static instance and reads option values back
 * as plain strings.
 */
#include "QVDesktop/SFAudioReaderConfiguration.h"

namespace {

SFAudioReaderConfiguration g_sfAudioReaderConfiguration;

}  // namespace

SFAudioReaderConfiguration& SFAudioReaderConfiguration::Instance() { return g_sfAudioReaderConfiguration; }

SFAudioReaderConfiguration::SFAudioReaderConfiguration() { AddOption(kSystemSoundOutput, QVObj("")); }

SFAudioReaderConfiguration::~SFAudioReaderConfiguration() { RemoveOption(kSystemSoundOutput); }

std::string SFAudioReaderConfiguration::GetText(const std::string& name) {
  // A value of another type reads as empty text, which SFAudioReader takes as no device named.
  const QVObj value = GetOption(name);
  return value.GetType() == QVObj::TYPE_STRING ? std::string(value.GetString()) : std::string();
}
