#ifndef APP_CORE_SETTINGSSTORE_H_
#define APP_CORE_SETTINGSSTORE_H_

#include <string>

// The user's stored settings (an INI file in the application).
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // False when the stored file exists but cannot be parsed: nothing read
  // from it is to be trusted, and nothing is written over it (Sync fails).
  virtual bool IsReadable() = 0;
  // Where the settings are, for what the user is told.
  virtual std::string Location() const = 0;
  virtual bool Contains(const std::string& key) = 0;
  // `fallback` also for a value that is not a boolean ("true", "false", "1",
  // "0").
  virtual bool GetBool(const std::string& key, bool fallback) = 0;
  // `fallback` also for a value that is not a whole number.
  virtual int GetInt(const std::string& key, int fallback) = 0;
  virtual std::string GetText(const std::string& key) = 0;
  virtual void SetBool(const std::string& key, bool value) = 0;
  virtual void SetInt(const std::string& key, int value) = 0;
  virtual void Remove(const std::string& key) = 0;
  // Writes the file; false when it could not be written.
  virtual bool Sync() = 0;
};

#endif  // APP_CORE_SETTINGSSTORE_H_
