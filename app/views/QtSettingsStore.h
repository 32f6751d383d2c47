#ifndef APP_VIEWS_QTSETTINGSSTORE_H_
#define APP_VIEWS_QTSETTINGSSTORE_H_

#include <QSettings>
#include <optional>
#include <string>

#include "app/core/SettingsStore.h"

// The stored settings in an INI file, by default
// $XDG_CONFIG_HOME/qvsender/qvsender.ini (~/.config when XDG_CONFIG_HOME is
// not an absolute path). A file that does not parse is never written: what
// the user typed into it stays for them to mend. A value that does not read
// as the type asked for is logged and counts as absent.
class QtSettingsStore : public SettingsStore {
 public:
  explicit QtSettingsStore(const std::string& path);
  static std::string DefaultPath();

  bool IsReadable() override;
  std::string Location() const override;
  bool Contains(const std::string& key) override;
  bool GetBool(const std::string& key, bool fallback) override;
  int GetInt(const std::string& key, int fallback) override;
  std::string GetText(const std::string& key) override;
  void SetBool(const std::string& key, bool value) override;
  void SetInt(const std::string& key, int value) override;
  void Remove(const std::string& key) override;
  bool Sync() override;

 private:
  // The text of the value, or nothing when it is absent.
  std::optional<QString> TextOf(const std::string& key);

  QSettings settings_;
  bool readable_;
};

#endif  // APP_VIEWS_QTSETTINGSSTORE_H_
