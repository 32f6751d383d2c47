/*
 * Registers the domain's four settings as options and reads them back at each call, so that a
 * posted change is seen by the next read. The readers check the kind of the stored value first and
 * replace one that does not fit with a fallback.
 */
#include "QVPlayer/JingleDomain/QVJingleDomainConfiguration.h"

#include <cstdint>

namespace {

// Made during static initialisation so that the options exist, and answer
// posts, before main runs.
const QVJingleDomainConfiguration* const kMadeBeforeMain = QVJingleDomainConfiguration::Instance();

}  // namespace

// The local static is built on the first call, so a caller that runs during another file's static
// initialisation still gets a finished object.
QVJingleDomainConfiguration* QVJingleDomainConfiguration::Instance() {
  static QVJingleDomainConfiguration instance;
  return &instance;
}

QVJingleDomainConfiguration::QVJingleDomainConfiguration() {
  AddOption(kServerHostKey, QVObj(""));
  AddOption(kServerPortKey, QVObj(int32_t{kDefaultServerPort}));
  AddOption(kCaFileKey, QVObj(""));
  AddOption(kLoginTimeoutKey, QVObj(int32_t{kDefaultLoginTimeoutSeconds}));
}

QVJingleDomainConfiguration::~QVJingleDomainConfiguration() {
  RemoveOption(kLoginTimeoutKey);
  RemoveOption(kCaFileKey);
  RemoveOption(kServerPortKey);
  RemoveOption(kServerHostKey);
}

std::string QVJingleDomainConfiguration::ServerHost() { return ReadText(kServerHostKey); }

int QVJingleDomainConfiguration::ServerPort() { return ReadPositiveInt(kServerPortKey, kDefaultServerPort); }

std::string QVJingleDomainConfiguration::CaFile() {
  const std::string file = ReadText(kCaFileKey);
  return file.empty() ? kSystemCaFile : file;
}

int QVJingleDomainConfiguration::LoginTimeoutSeconds() {
  return ReadPositiveInt(kLoginTimeoutKey, kDefaultLoginTimeoutSeconds);
}

// A post of another kind falls back to the default rather than throwing.
std::string QVJingleDomainConfiguration::ReadText(const char* key) {
  const QVObj value = GetOption(key);
  return value.GetType() == QVObj::TYPE_STRING ? value.GetString() : "";
}

// Zero and negative numbers count as not set: a posted port of 0 or -1 reads as 5222, a time-out
// of 0 as 30 seconds.
int QVJingleDomainConfiguration::ReadPositiveInt(const char* key, int fallback) {
  const QVObj value = GetOption(key);
  if (value.GetType() != QVObj::TYPE_INT32 || value.GetInt() <= 0) return fallback;
  return value.GetInt();
}
