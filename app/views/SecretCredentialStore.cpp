/*
 * Looks up a secret by its application and key attributes, blocking until the keyring answers. The
 * result is true only when an item was found, and otherwise the caller's string is left untouched.
 */
#include "app/views/SecretCredentialStore.h"

#include <libsecret/secret.h>

#include "base/LogMessage.h"

namespace {

// Matches items whatever schema stored them (secret-tool uses a generic one).
const SecretSchema kSchema = {
    "org.qvsender.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

bool SecretCredentialStore::Lookup(const std::string& key, std::string* secret) {
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(&kSchema, nullptr, &error, "application",
                                             kApplication, "key", key.c_str(), nullptr);
  // A null result alone is ambiguous: the error tells a failed lookup from an item that does not
  // exist.
  if (error) {
    LOG(LS_WARNING) << "Keychain item " << key << " cannot be read: " << error->message;
    g_error_free(error);
    return false;
  }
  if (!found) {
    LOG(LS_INFO) << "Keychain has no item " << key;
    return false;
  }
  *secret = found;
  // The string now holds its own copy, so libsecret's buffer can be wiped and freed.
  secret_password_free(found);
  return true;
}
