#ifndef APP_BRIDGES_COMMANDRECEIVERAPPLE_H_
#define APP_BRIDGES_COMMANDRECEIVERAPPLE_H_

#include <functional>
#include <mutex>
#include <string>

#include "QVPlayer/QVCommandHandler.h"
#include "app/bridges/UiValue.h"

// The core-side half of a command observer. Made for a return it frees
// itself after its one call; made for a handler it lives until the handler
// is removed. It runs on the thread that dispatches (an executor's, the
// command receiver's or the authentication reception's), never hopping to
// the interface thread.
class CommandReceiverApple : public QVCommandHandler {
 public:
  // For a return: the returned results and null. For a handled command: the
  // arguments and an empty dictionary to fill with the results.
  typedef std::function<void(const UiDictionary& first, UiDictionary* results)> Observer;

  CommandReceiverApple(Observer observer, bool free_after_call)
      : observer_(std::move(observer)), free_after_call_(free_after_call) {}

  void OnCommand(const std::string& name, QVObjMap& arguments, QVObjMap* results) override;

  // A handler's receiver, once removed: waits for a call under way, and
  // later calls reach no observer (they answer with no results). Not from
  // inside the observer's own call.
  void Disable();

 private:
  std::mutex call_lock_;  // held while the observer runs; guards observer_
  Observer observer_;
  const bool free_after_call_;
};

#endif  // APP_BRIDGES_COMMANDRECEIVERAPPLE_H_
