/*
 * Keeps the LAN ports as named options and hands them out as plain ints. Each getter goes through
 * ReadPort, which fetches the option's current value and lets PortFromValue replace a value of the
 * wrong type with the built-in default.
 */
#include "QVPlayer/LanDomain/QVLanDomainConfiguration.h"

#include <cstdint>

namespace {

// Made during static initialisation so that the options exist, and answer
// posts, before main runs.
const QVLanDomainConfiguration* const kMadeBeforeMain = QVLanDomainConfiguration::Instance();

}  // namespace

// A function-local static is built on the first call, so other static initialisers may call this
// in whatever order they run.
QVLanDomainConfiguration* QVLanDomainConfiguration::Instance() {
  static QVLanDomainConfiguration instance;
  return &instance;
}

QVLanDomainConfiguration::QVLanDomainConfiguration() {
  AddOption(kVideoPortKey, QVObj(int32_t{kDefaultVideoPort}));
  AddOption(kAudioPortKey, QVObj(int32_t{kDefaultAudioPort}));
  AddOption(kReceptionPortKey, QVObj(int32_t{kDefaultReceptionPort}));
}

QVLanDomainConfiguration::~QVLanDomainConfiguration() {
  RemoveOption(kReceptionPortKey);
  RemoveOption(kVideoPortKey);
  RemoveOption(kAudioPortKey);
}

int QVLanDomainConfiguration::VideoPort() { return ReadPort(kVideoPortKey, kDefaultVideoPort); }

int QVLanDomainConfiguration::AudioPort() { return ReadPort(kAudioPortKey, kDefaultAudioPort); }

int QVLanDomainConfiguration::ReceptionPort() {
  return ReadPort(kReceptionPortKey, kDefaultReceptionPort);
}

// For the video port, an int option of 7000 gives 7000, while a string "7000" gives 6619.
int QVLanDomainConfiguration::PortFromValue(const QVObj& value, int fallback) {
  return value.GetType() == QVObj::TYPE_INT32 ? value.GetInt() : fallback;
}

int QVLanDomainConfiguration::ReadPort(const char* key, int fallback) {
  return PortFromValue(GetOption(key), fallback);
}
