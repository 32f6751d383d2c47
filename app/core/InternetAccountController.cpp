/*
 * Turns a press of the login button into an account file write and a login request, and turns the
 * domain statuses that come back into status text and peer-scan changes. Statuses arrive on the
 * execution thread, where the switch updates two flags at once; whatever they change in the view
 * or the player is posted through PostWithPlayer and runs later on the interface thread. The
 * attempt flag decides whether an ending counts as a failed login, so statuses must be handled in
 * the order they arrive.
 */
#include "app/core/InternetAccountController.h"

#include "app/bridges/BelongingsManagerApple.h"
#include "app/core/GmailSetting.h"
#include "app/core/InterfaceThread.h"
#include "app/core/InternetAccountView.h"
#include "app/core/PlayerFace.h"
#include "base/LogMessage.h"

namespace {

// Domain statuses.
constexpr int kLoggedOut = 0;
constexpr int kLoggedIn = 1;
constexpr int kLoggingIn = 2;
constexpr int kDisconnected = 3;
constexpr int kAccountError = 4;
constexpr int kTimeout = 5;

}  // namespace

InternetAccountController::InternetAccountController(const Services& services)
    : services_(services) {}

// Closures still queued on the interface thread hold a weak reference to this flag, and
// PostWithPlayer's test of it keeps them from using the destroyed controller.
InternetAccountController::~InternetAccountController() { *alive_ = false; }

// An empty folder yields the bare name, and a slash is added only where none ends the folder: "/a"
// and "/a/" both give "/a/b" for "b".
std::string InternetAccountController::FilePath(const std::string& folder,
                                                const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

void InternetAccountController::LoginGmailButton() {
  PlayerFace* player = services_.player ? services_.player() : nullptr;
  const std::string id = services_.view->AccountId();
  const std::string password = services_.view->Password();
  // The file is written even when there is no player; a failed write stops here, before any
  // logout, so an existing login stays up.
  if (!SaveAccountFile(id, password)) {
    services_.view->SetStatusText(kFileFailedText, InternetAccountView::StatusColour::kRed);
    return;
  }
  if (!player) return;
  // Each press replaces the login. Both go through the execution thread in
  // this order, so the logout is over before the new login starts.
  if (logged_in_.load()) player->LogoutDomain(kJingleDomain);
  player->LoginDomain(kJingleDomain, id, password, kStatusNotification);
}

bool InternetAccountController::SaveAccountFile(const std::string& id,
                                                const std::string& password) {
  const std::string path = FilePath(services_.documents_folder, kAccountFileName);
  LOG(LS_INFO) << "path " << path;
  GmailSetting setting;
  setting.SetID(id);
  // Encode leaves the password out, so it does not reach the file.
  setting.SetPassword(password);
  std::string error;
  if (!setting.ArchiveToFile(path, &error)) {
    LOG(LS_WARNING) << "Create file fail";
    LOG(LS_INFO) << "SaveAccountFile: " << error;
    return false;
  }
  LOG(LS_INFO) << "Save file";
  return true;
}

void InternetAccountController::OnJingleDomainStatusChanged(const UiDictionary& data) {
  auto state = data.find("STATE");
  if (state == data.end()) return;
  void* handle = nullptr;
  auto found = data.find("DOMAINHANDLE");
  if (found != data.end()) handle = found->second.info_data();
  switch (state->second.AsInt64()) {
    case kLoggedOut:
      logged_in_.store(false);
      EndFailedAttempt(kUnreachableText);
      break;
    case kLoggedIn:
      logged_in_.store(true);
      // Cleared here so that a 0 or 3 arriving after the login leaves the "Connected" text alone.
      attempt_running_ = false;
      OnLoggedIn(handle);
      break;
    case kLoggingIn:
      attempt_running_ = true;
      break;
    case kDisconnected:
      EndFailedAttempt(kUnreachableText);
      OnDisconnected(handle);
      break;
    case kAccountError:
      logged_in_.store(false);
      attempt_running_ = false;
      OnAccountError(handle);
      break;
    case kTimeout:
      EndFailedAttempt(kTimeoutText);
      break;
    default:
      break;
  }
}

// Only the first ending of an attempt sets the text: for statuses 2, 5, 0 the timeout text is
// posted at 5, and the 0 finds the flag cleared and returns.
void InternetAccountController::EndFailedAttempt(const char* text) {
  // Once logged in (or told of a wrong account), a later end is no failed
  // login: the text stays.
  if (!attempt_running_) return;
  attempt_running_ = false;
  PostWithPlayer([this, text](PlayerFace&) {
    services_.view->SetStatusText(text, InternetAccountView::StatusColour::kRed);
  });
}

void InternetAccountController::OnLoggedIn(void* domain_handle) {
  PostWithPlayer([this, domain_handle](PlayerFace& player) {
    services_.view->SetStatusText(kConnectedText, InternetAccountView::StatusColour::kBlue);
    BelongingsManagerApple* manager = player.GetBelongingsManager();
    if (!manager) return;
    // The player added the domain already; adding it here again undoes a
    // stop of an earlier status that reached this thread after that.
    manager->ScanDomain(domain_handle);
    manager->StartScanBelongings();
  });
}

void InternetAccountController::OnDisconnected(void* domain_handle) {
  // The text and the flag stay: the logout's 0 follows.
  PostWithPlayer([domain_handle](PlayerFace& player) {
    if (BelongingsManagerApple* manager = player.GetBelongingsManager()) {
      manager->StopScanDomain(domain_handle);
    }
  });
}

void InternetAccountController::OnAccountError(void* domain_handle) {
  PostWithPlayer([this, domain_handle](PlayerFace& player) {
    services_.view->SetStatusText(kAccountErrorText, InternetAccountView::StatusColour::kRed);
    // Only the internet domain's scan: a wrong password must not end LAN
    // discovery.
    if (BelongingsManagerApple* manager = player.GetBelongingsManager()) {
      manager->StopScanDomain(domain_handle);
    }
  });
}

// The player is looked up when the work runs, not when it is posted, since it may go in between;
// without a player the work is dropped, status text included.
void InternetAccountController::PostWithPlayer(std::function<void(PlayerFace&)> work) {
  std::weak_ptr<bool> alive = alive_;
  services_.interface_thread->Post([this, alive, work = std::move(work)] {
    if (alive.expired() || !*alive.lock()) return;
    PlayerFace* player = services_.player ? services_.player() : nullptr;
    if (player) work(*player);
  });
}
