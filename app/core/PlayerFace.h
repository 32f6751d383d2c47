#ifndef APP_CORE_PLAYERFACE_H_
#define APP_CORE_PLAYERFACE_H_

#include <functional>
#include <string>

#include "app/bridges/CommandManagerApple.h"
#include "app/bridges/UiValue.h"
#include "app/core/PeerListActions.h"

class BelongingsManagerApple;
class BelongingsRecordApple;

// What the application controller needs of the player translator; the
// application gives it the real one, tests a recording one (no LAN login
// may broadcast outside a test namespace).
//
// Nothing here waits for the peer or for the session's end: a play and a
// stop report on the interface thread when they are done.
class PlayerFace {
 public:
  virtual ~PlayerFace() = default;
  virtual void LoginDomain(const std::string& domain, const std::string& user,
                           const std::string& password, const std::string& notification) = 0;
  // Posted to the execution thread like a login, so a logout asked for
  // before a login runs before it; never waits.
  virtual void LogoutDomain(const std::string& domain) = 0;
  virtual BelongingsManagerApple* GetBelongingsManager() = 0;
  virtual CommandManagerApple* GetCommandManager() = 0;
  // The whole play request runs off the interface thread; `done` gets the
  // play result (0 success) on the interface thread, unless the player is
  // gone by then.
  virtual void PlayMedia(const PeerRecordRef& peer, std::function<void(int result)> done) = 0;
  virtual void SuspendMedia() = 0;
  virtual void ResumeMedia() = 0;
  virtual bool IsPlaying() const = 0;
  // Ends the session after the plays requested before it; `stopped` (may
  // be empty) runs on the interface thread once nothing plays, unless the
  // player is gone by then. Freeing the player ends the session too.
  virtual void StopMedia(std::function<void()> stopped) = 0;
  virtual void StopService() = 0;
  // A receiver command on the authorised road; `on_return` runs on the
  // command's own thread.
  virtual bool IssueAuthorizedCommand(BelongingsRecordApple& peer, const std::string& name,
                                      const UiDictionary& arguments,
                                      CommandReceiverApple::Observer on_return) {
    return GetCommandManager()->IssueAuthorizedCommand(peer, name, arguments,
                                                       std::move(on_return));
  }
};

#endif  // APP_CORE_PLAYERFACE_H_
