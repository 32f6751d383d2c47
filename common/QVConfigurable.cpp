/*
 * Holds option values that change when their name is posted. AddOption stores the value and
 * registers this object with NotificationManager, whose posts come back through OnNotification to
 * update the table and then tell the hook and the signal. Calls into the manager are made without
 * the table's lock, since a removal may wait for a delivery that needs it.
 */
#include "common/QVConfigurable.h"

#include <vector>

#include "common/NotificationManager.h"

QVConfigurable::~QVConfigurable() {
  std::vector<std::string> registered;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : options_) {
      if (IsOption(entry.first)) registered.push_back(entry.first);
    }
  }
  // Outside the lock: removal waits for deliveries, which take the lock.
  for (const std::string& name : registered) {
    NotificationManager::Instance()->RemoveNotification(name, this);
  }
}

void QVConfigurable::OnNotification(const std::string& name, QVObjMap& data) {
  QVObj value;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto option = options_.find(name);
    // A post may still arrive after RemoveOption has erased the entry but before it has
    // unregistered the name.
    if (option == options_.end() || !IsOption(name)) return;
    // Through the subscript: a post without "VALUE" gets a nil one and
    // makes the option nil.
    value = data["VALUE"];
    option->second = value;
  }
  OnOptionChanged(name, value);
  SignalOptionChanged.emit(name, value);
}

bool QVConfigurable::AddOption(const std::string& name, const QVObj& default_value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto option = options_.find(name);
    if (option != options_.end()) {
      if (IsOption(name)) return false;
      // After GetOption("x") created a nil entry, AddOption("x", 5) lands here and returns true; a
      // second AddOption("x", 7) returns false and leaves 5.
      unclaimed_.erase(name);
      option->second = default_value;
    } else {
      options_.emplace(name, default_value);
    }
  }
  NotificationManager::Instance()->AddNotification(name, this);
  return true;
}

void QVConfigurable::RemoveOption(const std::string& name) {
  bool registered = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto option = options_.find(name);
    if (option == options_.end()) return;
    // Must be read before the next line, because a name gone from unclaimed_ counts as an option.
    registered = IsOption(name);
    unclaimed_.erase(name);
    options_.erase(option);
  }
  if (registered) NotificationManager::Instance()->RemoveNotification(name, this);
}

QVObjMap QVConfigurable::GetOptions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_;
}

QVObj QVConfigurable::GetOption(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto inserted = options_.emplace(name, QVObj());
  // Only a newly inserted name is marked; an existing option keeps its value and its claim.
  if (inserted.second) unclaimed_.insert(name);
  return inserted.first->second;
}

void QVConfigurable::OnOptionChanged(const std::string& name, const QVObj& value) {}

// Also true for a name missing from options_, so callers look the name up there first. They hold
// mutex_, which is not recursive.
bool QVConfigurable::IsOption(const std::string& name) const {
  return unclaimed_.count(name) == 0;
}
