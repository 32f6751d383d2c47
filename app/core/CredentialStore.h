#ifndef APP_CORE_CREDENTIALSTORE_H_
#define APP_CORE_CREDENTIALSTORE_H_

#include <string>

// The user's secure store of secrets (the Secret Service in the
// application). Secrets are never logged.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // False when there is no such item or the store cannot be reached.
  virtual bool Lookup(const std::string& key, std::string* secret) = 0;
};

#endif  // APP_CORE_CREDENTIALSTORE_H_
