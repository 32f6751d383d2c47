#ifndef APP_BRIDGES_COMMANDMANAGERAPPLE_H_
#define APP_BRIDGES_COMMANDMANAGERAPPLE_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/bridges/CommandReceiverApple.h"
#include "app/bridges/UiValue.h"

class BelongingsRecordApple;
class CommandManager;

// The interface's face of the player's command manager: issues receiver
// commands with dictionaries and lets observers handle incoming commands
// and hear returns (on core threads; see CommandReceiverApple).
//
// The manager calls a handler outside its own lock, so it may still call
// one that was just removed: removed handlers are kept, their observers
// cut off, until this bridge goes, which must be after the manager.
class CommandManagerApple {
 public:
  typedef CommandReceiverApple* Handle;

  explicit CommandManagerApple(CommandManager* manager) : manager_(manager) {}  // not owned

  Handle AddCommandHandler(const std::string& name, CommandReceiverApple::Observer observer);
  // A null handle does nothing. Otherwise the handler is removed; once this
  // returns, its observer is never called again (a call under way has
  // ended). The handle is freed with the bridge.
  void RemoveCommandHandler(const std::string& name, Handle handle);

  // A return is asked for only when `on_return` is given. When the issue
  // fails, the return receiver made for it is freed here (the manager then
  // never calls it).
  bool IssueCommand(const std::string& name, const UiDictionary& arguments,
                    CommandReceiverApple::Observer on_return);
  bool IssueAuthorizedCommand(BelongingsRecordApple& peer, const std::string& name,
                              const UiDictionary& arguments,
                              CommandReceiverApple::Observer on_return);

  bool CanSendCommand();
  bool CanReceiveCommand();
  CommandManager* m_pManager() const { return manager_; }

 private:
  CommandManager* const manager_;
  std::mutex removed_lock_;  // guards removed_
  std::vector<std::unique_ptr<CommandReceiverApple>> removed_;
};

#endif  // APP_BRIDGES_COMMANDMANAGERAPPLE_H_
