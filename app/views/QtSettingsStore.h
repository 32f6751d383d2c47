#ifndef APP_VIEWS_QTSETTINGSSTORE_H_
#define APP_VIEWS_QTSETTINGSSTORE_H_

#include <QSettings>
#include <string>

#include "app/core/SettingsStore.h"

// The stored settings in an INI file, by default
// $XDG_CONFIG_HOME/qvsender/qvsender.ini (~/.config when XDG_CONFIG_HOME is
// not an absolute path).
class QtSettingsStore : public SettingsStore {
 public:
  explicit QtSettingsStore(const std::string& path);
  static std::string DefaultPath();

  bool IsReadable() override;
  bool Contains(const std::string& key) override;
  bool GetBool(const std::string& key, bool fallback) override;
  int GetInt(const std::string& key, int fallback) override;
  std::string GetText(const std::string& key) override;
  void SetBool(const std::string& key, bool value) override;
  void SetInt(const std::string& key, int value) override;
  void Remove(const std::string& key) override;
  bool Sync() override;

 private:
  QSettings settings_;
  bool readable_;
};

#endif  // APP_VIEWS_QTSETTINGSSTORE_H_
