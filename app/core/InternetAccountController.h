#ifndef APP_CORE_INTERNETACCOUNTCONTROLLER_H_
#define APP_CORE_INTERNETACCOUNTCONTROLLER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/bridges/UiValue.h"

class InterfaceThread;
class InternetAccountView;
class PlayerFace;

// The internet account panel's controller: the login button records the
// account id in the account file, logs out of the internet domain when it
// is logged in and logs in with the typed account (not when the file cannot
// be written); the domain's statuses drive the status text and the internet
// domain's part of the peer scan. A login that fails says so in the text.
//
// Threads: LoginGmailButton runs on the interface thread.
// OnJingleDomainStatusChanged runs on the player's execution thread; it
// keeps the logged-in flag (atomic, read by the button) and posts the rest
// to the interface thread, never waiting. The player is used on the
// interface thread only.
class InternetAccountController {
 public:
  static constexpr const char* kJingleDomain = "LiveDomain_Jingle";
  static constexpr const char* kStatusNotification = "QV_Notification_JingleDomain_Status_Changed";
  static constexpr const char* kAccountFileName = "GmailSetting.PAT";
  static constexpr const char* kConnectedText = "Connected";
  static constexpr const char* kAccountErrorText = "ID or Password Error";
  // A login that ends without being logged in and without a wrong account,
  // and a press whose account file cannot be written (no login then).
  static constexpr const char* kUnreachableText = "Login failed: the server cannot be reached";
  static constexpr const char* kTimeoutText = "Login failed: the server did not answer in time";
  static constexpr const char* kFileFailedText = "Login failed: the account file cannot be written";

  struct Services {
    InternetAccountView* view = nullptr;
    InterfaceThread* interface_thread = nullptr;
    // Null before the launch and after the exit.
    std::function<PlayerFace*()> player;
    // The user's Documents folder, where the account file goes.
    std::string documents_folder;
  };

  explicit InternetAccountController(const Services& services);
  // Work still posted then does nothing.
  ~InternetAccountController();
  InternetAccountController(const InternetAccountController&) = delete;
  InternetAccountController& operator=(const InternetAccountController&) = delete;

  // The path of `name` in `folder`.
  static std::string FilePath(const std::string& folder, const std::string& name);

  void LoginGmailButton();
  // The data of kStatusNotification: "STATE" and "DOMAINHANDLE".
  void OnJingleDomainStatusChanged(const UiDictionary& data);

  bool IsLogined() const { return logged_in_.load(); }

 private:
  // False when the file cannot be written.
  bool SaveAccountFile(const std::string& id, const std::string& password);
  // A login that was running ended without logging in: `text` is shown.
  void EndFailedAttempt(const char* text);
  void OnLoggedIn(void* domain_handle);
  void OnDisconnected(void* domain_handle);
  void OnAccountError(void* domain_handle);
  // Runs `work` on the interface thread while this lives and the player
  // does.
  void PostWithPlayer(std::function<void(PlayerFace&)> work);

  const Services services_;
  // Set on the execution thread, read on the interface thread.
  std::atomic<bool> logged_in_{false};
  // A login reported its 2 and neither its 1 nor its 4 yet. Statuses come
  // one after another on the execution thread, which alone uses this.
  bool attempt_running_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

#endif  // APP_CORE_INTERNETACCOUNTCONTROLLER_H_
