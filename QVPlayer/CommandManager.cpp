#include "QVPlayer/CommandManager.h"

bool CommandManager::Init() { return true; }

bool CommandManager::AddCommandHandler(const std::string& name, QVCommandHandler* handler) {
  talk_base::CritScope scope(&handlers_lock_);
  handlers_.emplace(name, handler);
  return true;
}

void CommandManager::RemoveCommandHandler(const std::string& name, QVCommandHandler* handler) {
  talk_base::CritScope scope(&handlers_lock_);
  auto range = handlers_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == handler) {
      handlers_.erase(it);
      return;
    }
  }
}

int CommandManager::CountCommandHandlers(const std::string& name) const {
  talk_base::CritScope scope(&handlers_lock_);
  return static_cast<int>(handlers_.count(name));
}
