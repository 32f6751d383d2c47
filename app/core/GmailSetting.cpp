#include "app/core/GmailSetting.h"

#include "app/core/KeyedArchive.h"

namespace {

// The key's text, or null when the key is absent or not a string.
const std::string* StringAt(const ArchivedValue& object, const char* key) {
  const ArchivedValue* value = object.Find(key);
  if (!value || value->kind() != ArchivedValue::Kind::kString) return nullptr;
  return &value->text();
}

}  // namespace

ArchivedValue GmailSetting::Encode() const {
  // The password is never written.
  return ArchivedValue::Object(kClassName, {{kIdKey, ArchivedValue::String(id_)}});
}

GmailSetting GmailSetting::Decode(const ArchivedValue& object) {
  GmailSetting setting;
  if (const std::string* id = StringAt(object, kIdKey)) setting.SetID(*id);
  if (const std::string* password = StringAt(object, kPasswordKey)) setting.SetPassword(*password);
  return setting;
}

bool GmailSetting::ArchiveToFile(const std::string& path, std::string* error) const {
  return KeyedArchive::WriteFile(path, ArchivedValue::Array({Encode()}), error);
}
