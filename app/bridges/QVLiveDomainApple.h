#ifndef APP_BRIDGES_QVLIVEDOMAINAPPLE_H_
#define APP_BRIDGES_QVLIVEDOMAINAPPLE_H_

#include <memory>
#include <string>

#include "app/bridges/DomainAccountInfo.h"

class QVLiveDomain;
class QVLiveDomainGroupApple;

// Direct access to one domain (the player owns it). Every call runs on the
// caller's thread, not through the execution thread.
class QVLiveDomainApple {
 public:
  explicit QVLiveDomainApple(QVLiveDomain* domain) : domain_(domain) {}

  // Keeps copies of the account and logs in with it.
  bool Login(const std::string& user, const std::string& password);
  bool Login(const DomainAccountInfo& account) { return Login(account.UserName, account.Password); }
  bool Logout();
  // True exactly when the domain's logged-in value is 1.
  bool IsLogined() const;
  // Null when the domain makes no group of that kind.
  std::unique_ptr<QVLiveDomainGroupApple> NewGroup(const std::string& kind);

  const std::string& user_name() const { return account_.UserName; }
  QVLiveDomain* GetLiveDomain() const { return domain_; }

 private:
  QVLiveDomain* const domain_;  // not owned
  DomainAccountInfo account_;
};

#endif  // APP_BRIDGES_QVLIVEDOMAINAPPLE_H_
