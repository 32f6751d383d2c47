/*
 * Passes a session's command operations straight to the CommandManager and keeps the session's
 * listener list itself. Issuing commands, the handler table and the two capability queries use no
 * lock or state here, so their results and rules are the manager's. The list alone has a lock,
 * which AddListener, RemoveListener and Listeners take for their whole body.
 */
#include "QVPlayer/CommandServiceImp.h"

#include <algorithm>

#include "QVPlayer/CommandManager.h"

CommandServiceImp::CommandServiceImp(CommandManager* manager) : manager_(manager) {}

CommandServiceImp::~CommandServiceImp() = default;

bool CommandServiceImp::IssueCommand(const std::string& name, const QVObjMap& arguments,
                                     QVCommandHandler* return_handler) {
  return manager_->IssueCommand(name, arguments, return_handler);
}

bool CommandServiceImp::AddCommandHandler(const std::string& name, QVCommandHandler* handler) {
  return manager_->AddCommandHandler(name, handler);
}

void CommandServiceImp::RemoveCommandHandler(const std::string& name,
                                             QVCommandHandler* handler) {
  manager_->RemoveCommandHandler(name, handler);
}

bool CommandServiceImp::AddListener(QVCommandHandler* listener) {
  talk_base::CritScope scope(&listeners_lock_);
  // A pointer is listed at most once; a second add changes nothing and returns false.
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return false;
  listeners_.push_back(listener);
  return true;
}

void CommandServiceImp::RemoveListener(QVCommandHandler* listener) {
  talk_base::CritScope scope(&listeners_lock_);
  // A listener that is not in the list leaves it unchanged.
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

bool CommandServiceImp::CanSendCommand() { return manager_->CanSendCommand(); }

bool CommandServiceImp::CanReceiveCommand() { return manager_->CanReceiveCommand(); }

std::vector<QVCommandHandler*> CommandServiceImp::Listeners() const {
  talk_base::CritScope scope(&listeners_lock_);
  return listeners_;
}
