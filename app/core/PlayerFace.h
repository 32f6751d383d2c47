#ifndef APP_CORE_PLAYERFACE_H_
#define APP_CORE_PLAYERFACE_H_

#include <string>

class BelongingsManagerApple;
class CommandManagerApple;

// What the application controller needs of the player translator; the
// application gives it the real one, tests a recording one (no LAN login
// may broadcast outside a test namespace).
class PlayerFace {
 public:
  virtual ~PlayerFace() = default;
  virtual void LoginDomain(const std::string& domain, const std::string& user,
                           const std::string& password, const std::string& notification) = 0;
  virtual BelongingsManagerApple* GetBelongingsManager() = 0;
  virtual CommandManagerApple* GetCommandManager() = 0;
  // Bounded; false when the session still played at the bound.
  virtual bool StopMedia() = 0;
  virtual void StopService() = 0;
};

#endif  // APP_CORE_PLAYERFACE_H_
