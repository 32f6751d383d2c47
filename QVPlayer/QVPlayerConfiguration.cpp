/*
 * Registers the player's options with their defaults on construction, removes them on destruction,
 * and reads them back with a check of the stored type. The default log path is built from the
 * environment, or failing that from the password database.
 */
#include "QVPlayer/QVPlayerConfiguration.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

const char kAppFolder[] = "qvsender";
const char kLogFileName[] = "QVPlayer.log";

QVPlayerConfiguration g_player_configuration;

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An unset, empty or relative HOME falls through to the account entry of the real user id.
  if (home && home[0] == '/') return home;
  const passwd* entry = getpwuid(getuid());
  if (entry && entry->pw_dir && entry->pw_dir[0] == '/') return entry->pw_dir;
  return std::string();
}

}  // namespace

QVPlayerConfiguration& QVPlayerConfiguration::Instance() { return g_player_configuration; }

QVPlayerConfiguration::QVPlayerConfiguration() {
  AddOption(kDesktopEnable, QVObj(true));
  AddOption(kCamEnable, QVObj(true));
  AddOption(kDesktopUserName, QVObj(""));
  AddOption(kDesktopPassword, QVObj(""));
  AddOption(kLogFile, QVObj(DefaultLogFile()));
}

QVPlayerConfiguration::~QVPlayerConfiguration() {
  RemoveOption(kDesktopEnable);
  RemoveOption(kCamEnable);
  RemoveOption(kDesktopUserName);
  RemoveOption(kDesktopPassword);
  RemoveOption(kLogFile);
}

std::string QVPlayerConfiguration::GetText(const std::string& name) {
  const QVObj value = GetOption(name);
  return value.GetType() == QVObj::TYPE_STRING ? std::string(value.GetString()) : std::string();
}

bool QVPlayerConfiguration::GetFlag(const std::string& name, bool fallback) {
  const QVObj value = GetOption(name);
  // There is no conversion: an option holding the integer 1 also gives the fallback.
  return value.GetType() == QVObj::TYPE_BOOL ? value.GetBool() : fallback;
}

std::string QVPlayerConfiguration::DefaultLogFile() {
  const std::string folder = StateFolder();
  // An empty folder must stay empty here, or the result would be "/QVPlayer.log" in the root
  // folder.
  return folder.empty() ? std::string() : folder + "/" + kLogFileName;
}

std::string QVPlayerConfiguration::StateFolder() {
  const char* state_home = std::getenv("XDG_STATE_HOME");
  // Relative values are to be ignored.
  if (state_home && state_home[0] == '/') return std::string(state_home) + "/" + kAppFolder;
  const std::string home = HomeFolder();
  if (home.empty()) return std::string();
  return home + "/.local/state/" + kAppFolder;
}
