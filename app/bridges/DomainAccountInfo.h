#ifndef APP_BRIDGES_DOMAINACCOUNTINFO_H_
#define APP_BRIDGES_DOMAINACCOUNTINFO_H_

#include <string>

// An account for a domain login. The password is never logged.
struct DomainAccountInfo {
  std::string UserName;
  std::string Password;
};

#endif  // APP_BRIDGES_DOMAINACCOUNTINFO_H_
