/*
 * Forwards login, logout and group creation to the wrapped domain and remembers the account last
 * used.
 */
#include "app/bridges/QVLiveDomainApple.h"

#include "QVPlayer/QVLiveDomain.h"
#include "app/bridges/QVLiveDomainGroupApple.h"

bool QVLiveDomainApple::Login(const std::string& user, const std::string& password) {
  // Stored before the attempt, so user_name() gives the last name tried even after a failed login.
  account_.UserName = user;
  account_.Password = password;
  return domain_->Login(user, password);
}

bool QVLiveDomainApple::Logout() { return domain_->Logout(); }

bool QVLiveDomainApple::IsLogined() const { return domain_->IsLogined() == 1; }

std::unique_ptr<QVLiveDomainGroupApple> QVLiveDomainApple::NewGroup(const std::string& kind) {
  QVLiveDomainGroup* group = domain_->NewGroup(kind);
  if (!group) return nullptr;
  return std::unique_ptr<QVLiveDomainGroupApple>(new QVLiveDomainGroupApple(group));
}
