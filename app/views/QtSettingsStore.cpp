#include "app/views/QtSettingsStore.h"

#include <cstdlib>

#include "base/LogMessage.h"

namespace {
QString Key(const std::string& key) { return QString::fromStdString(key); }
}  // namespace

QtSettingsStore::QtSettingsStore(const std::string& path)
    : settings_(QString::fromStdString(path), QSettings::IniFormat) {
  readable_ = settings_.status() != QSettings::FormatError;
  if (!readable_) LOG(LS_WARNING) << "Settings file " << path << " cannot be parsed";
}

std::string QtSettingsStore::DefaultPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (xdg && xdg[0] == '/') {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home ? home : "") + "/.config";
  }
  return folder + "/qvsender/qvsender.ini";
}

bool QtSettingsStore::IsReadable() { return readable_; }

bool QtSettingsStore::Contains(const std::string& key) { return settings_.contains(Key(key)); }

bool QtSettingsStore::GetBool(const std::string& key, bool fallback) {
  const QVariant value = settings_.value(Key(key));
  return value.isValid() ? value.toBool() : fallback;
}

int QtSettingsStore::GetInt(const std::string& key, int fallback) {
  bool ok = false;
  const int value = settings_.value(Key(key)).toInt(&ok);
  return ok ? value : fallback;
}

std::string QtSettingsStore::GetText(const std::string& key) {
  return settings_.value(Key(key)).toString().toStdString();
}

void QtSettingsStore::SetBool(const std::string& key, bool value) { settings_.setValue(Key(key), value); }

void QtSettingsStore::SetInt(const std::string& key, int value) { settings_.setValue(Key(key), value); }

void QtSettingsStore::Remove(const std::string& key) { settings_.remove(Key(key)); }

bool QtSettingsStore::Sync() {
  settings_.sync();
  if (settings_.status() == QSettings::AccessError) {
    LOG(LS_WARNING) << "Settings file " << settings_.fileName().toStdString()
                    << " cannot be written";
    return false;
  }
  return true;
}
