/*
 * Reads and writes typed settings through QSettings. The constructor decides once whether the file
 * parsed, and the setters, Remove and Sync check that flag before they touch anything. GetBool and
 * GetInt go through TextOf and use the caller's fallback when a value is absent or malformed.
 * Changes stay in memory until QSettings writes them, and Sync forces that and reports the
 * outcome.
 */
#include "app/views/QtSettingsStore.h"

#include <cstdlib>

#include "base/LogMessage.h"

namespace {
QString Key(const std::string& key) { return QString::fromStdString(key); }
}  // namespace

QtSettingsStore::QtSettingsStore(const std::string& path)
    : settings_(QString::fromStdString(path), QSettings::IniFormat) {
  // A missing file is not a format error, so a first run counts as readable and can be written.
  readable_ = settings_.status() != QSettings::FormatError;
  if (!readable_) LOG(LS_WARNING) << "Settings file " << path << " cannot be parsed";
}

std::string QtSettingsStore::DefaultPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  // A relative path counts as unset: XDG_CONFIG_HOME=conf with HOME=/home/u gives
  // /home/u/.config/qvsender/qvsender.ini.
  if (xdg && xdg[0] == '/') {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home ? home : "") + "/.config";
  }
  return folder + "/qvsender/qvsender.ini";
}

bool QtSettingsStore::IsReadable() { return readable_; }

std::string QtSettingsStore::Location() const { return settings_.fileName().toStdString(); }

bool QtSettingsStore::Contains(const std::string& key) { return settings_.contains(Key(key)); }

std::optional<QString> QtSettingsStore::TextOf(const std::string& key) {
  const QVariant value = settings_.value(Key(key));
  if (!value.isValid()) return std::nullopt;
  // Trimming lets a hand-typed value with stray spaces, such as " True ", still match in GetBool.
  return value.toString().trimmed();
}

bool QtSettingsStore::GetBool(const std::string& key, bool fallback) {
  const std::optional<QString> text = TextOf(key);
  if (!text) return fallback;
  if (text->compare("true", Qt::CaseInsensitive) == 0 || *text == "1") return true;
  if (text->compare("false", Qt::CaseInsensitive) == 0 || *text == "0") return false;
  LOG(LS_WARNING) << "Setting " << key << "=" << text->toStdString() << " is not true or false; ignored";
  return fallback;
}

int QtSettingsStore::GetInt(const std::string& key, int fallback) {
  const std::optional<QString> text = TextOf(key);
  if (!text) return fallback;
  bool ok = false;
  // toInt also fails on text such as "12.5" or "" and on numbers outside int's range, and these
  // all end in the fallback.
  const int value = text->toInt(&ok);
  if (ok) return value;
  LOG(LS_WARNING) << "Setting " << key << "=" << text->toStdString() << " is not a whole number; ignored";
  return fallback;
}

// Does not use TextOf, so the text keeps its outer spaces, and an absent key gives an empty
// string.
std::string QtSettingsStore::GetText(const std::string& key) {
  return settings_.value(Key(key)).toString().toStdString();
}

// A file that did not parse takes no changes: QSettings would write them,
// and all it could not read would be gone.
void QtSettingsStore::SetBool(const std::string& key, bool value) {
  if (readable_) settings_.setValue(Key(key), value);
}

void QtSettingsStore::SetInt(const std::string& key, int value) {
  if (readable_) settings_.setValue(Key(key), value);
}

void QtSettingsStore::Remove(const std::string& key) {
  if (readable_) settings_.remove(Key(key));
}

bool QtSettingsStore::Sync() {
  if (!readable_) {
    LOG(LS_WARNING) << "Settings file " << Location() << " cannot be read: it is left as it is";
    return false;
  }
  settings_.sync();
  // The status is only meaningful after sync(), which is what attempts the write.
  if (settings_.status() == QSettings::AccessError) {
    LOG(LS_WARNING) << "Settings file " << settings_.fileName().toStdString()
                    << " cannot be written";
    return false;
  }
  return true;
}
