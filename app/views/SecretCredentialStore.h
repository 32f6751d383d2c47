#ifndef APP_VIEWS_SECRETCREDENTIALSTORE_H_
#define APP_VIEWS_SECRETCREDENTIALSTORE_H_

#include <string>

#include "app/core/CredentialStore.h"

// Secrets in the user's Secret Service keyring (libsecret), as items with
// the attributes application=qvsender and key=<key>; what
// `secret-tool store --label=... application qvsender key <key>` stores.
// libsecret's GLib headers stay inside the .cpp.
class SecretCredentialStore : public CredentialStore {
 public:
  static constexpr const char* kApplication = "qvsender";
  bool Lookup(const std::string& key, std::string* secret) override;
};

#endif  // APP_VIEWS_SECRETCREDENTIALSTORE_H_
