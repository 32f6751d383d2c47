#ifndef APP_CORE_INTERNETACCOUNTVIEW_H_
#define APP_CORE_INTERNETACCOUNTVIEW_H_

#include <string>

// The main window's internet account panel: the account id, the password
// (never shown), the login button and the status text. Runs on the
// interface thread.
class InternetAccountView {
 public:
  enum class StatusColour { kBlue, kRed };

  virtual ~InternetAccountView() = default;
  virtual std::string AccountId() const = 0;
  virtual std::string Password() const = 0;
  virtual void SetStatusText(const std::string& text, StatusColour colour) = 0;
};

#endif  // APP_CORE_INTERNETACCOUNTVIEW_H_
