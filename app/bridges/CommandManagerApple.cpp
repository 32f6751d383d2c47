/*
 * Wraps observers in receivers the core can call and converts dictionaries on the way in. Handler
 * receivers stay until removed and are then parked in this object; return receivers free
 * themselves after their one call.
 */
#include "app/bridges/CommandManagerApple.h"

#include "QVPlayer/CommandManager.h"
#include "app/bridges/BelongingsRecordApple.h"
#include "app/bridges/UiValueConversion.h"

CommandManagerApple::Handle CommandManagerApple::AddCommandHandler(
    const std::string& name, CommandReceiverApple::Observer observer) {
  Handle handler = new CommandReceiverApple(std::move(observer), false);
  manager_->AddCommandHandler(name, handler);
  return handler;
}

void CommandManagerApple::RemoveCommandHandler(const std::string& name, Handle handle) {
  if (!handle) return;
  manager_->RemoveCommandHandler(name, handle);
  // Comes after the manager has dropped the handler, and waits for a running call. A dispatch that
  // had already picked up the handler then finds no observer.
  handle->Disable();
  std::lock_guard<std::mutex> lock(removed_lock_);
  // Takes ownership of the raw handle, so passing the same handle in twice would free it twice.
  removed_.emplace_back(handle);
}

bool CommandManagerApple::IssueCommand(const std::string& name, const UiDictionary& arguments,
                                       CommandReceiverApple::Observer on_return) {
  QVObjMap map;
  UiDictionaryToQVObjMap(arguments, &map);
  // Without an observer the manager gets null, which asks for no return.
  CommandReceiverApple* returns = on_return ? new CommandReceiverApple(std::move(on_return), true)
                                            : nullptr;
  const bool issued = manager_->IssueCommand(name, map, returns);
  // A receiver deletes itself only when called, so one whose command was not issued must be
  // deleted here. After a successful issue the pointer must not be touched, as the return may
  // already have arrived and freed it.
  if (!issued) delete returns;
  return issued;
}

bool CommandManagerApple::IssueAuthorizedCommand(BelongingsRecordApple& peer,
                                                 const std::string& name,
                                                 const UiDictionary& arguments,
                                                 CommandReceiverApple::Observer on_return) {
  QVObjMap map;
  UiDictionaryToQVObjMap(arguments, &map);
  CommandReceiverApple* returns = on_return ? new CommandReceiverApple(std::move(on_return), true)
                                            : nullptr;
  const bool issued =
      manager_->IssueAuthorizedCommand(peer.GetBelongingsRecord(), name, map, returns);
  // The same ownership rule as in IssueCommand: freed here on failure, by itself after the return
  // otherwise.
  if (!issued) delete returns;
  return issued;
}

bool CommandManagerApple::CanSendCommand() { return manager_->CanSendCommand(); }

bool CommandManagerApple::CanReceiveCommand() { return manager_->CanReceiveCommand(); }
