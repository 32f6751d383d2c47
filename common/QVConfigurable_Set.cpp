/*
 * Keeps a table of entries, each a single value or a whole map, and lets posts replace them. Both
 * add methods go through AddEntry, which stores the entry before registering its name;
 * OnNotification then picks the update by the kind of the stored entry. The mutex covers table
 * access only and is released before calls to NotificationManager, the hook or the signal.
 */
#include "common/QVConfigurable_Set.h"

#include <vector>

#include "common/ConfigException.h"
#include "common/NotificationManager.h"

QVConfigurable_Set::~QVConfigurable_Set() {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : entries_) names.push_back(entry.first);
  }
  // Outside the lock: removal waits for deliveries, which take the lock.
  for (const std::string& name : names) {
    NotificationManager::Instance()->RemoveNotification(name, this);
  }
}

void QVConfigurable_Set::OnNotification(const std::string& name, QVObjMap& data) {
  // A local copy, so the payload pointer handed out below stays valid even if another thread
  // changes or removes the entry meanwhile.
  ConfigSetEntry changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = entries_.find(name);
    if (entry == entries_.end()) return;
    if (entry->second.GetKind() == ConfigSetEntry::KIND_SET) {
      // The posted map replaces the old one entirely: keys missing from the post are gone
      // afterwards, not merged.
      entry->second = data;
    } else {
      entry->second = data["VALUE"];  // a post without "VALUE" gets a nil one
    }
    changed = entry->second;
  }
  OnOptionChanged(name, changed.GetPayload());
  SignalOptionChanged.emit(name, changed.GetPayload());
}

bool QVConfigurable_Set::AddOption(const std::string& name, const QVObj& default_value) {
  return AddEntry(name, ConfigSetEntry(default_value));
}

bool QVConfigurable_Set::AddOptionSet(const std::string& name, const QVObjMap& default_set) {
  return AddEntry(name, ConfigSetEntry(default_set));
}

void QVConfigurable_Set::RemoveOption(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the thread that really erased the entry goes on to unregister it.
    if (entries_.erase(name) == 0) return;
  }
  NotificationManager::Instance()->RemoveNotification(name, this);
}

QVConfigurable_Set::EntryMap QVConfigurable_Set::GetOptions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

QVObj QVConfigurable_Set::GetOption(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = entries_.find(name);
  // Covers both an unknown name and a sub-set, which has no single value; the lock guard releases
  // the mutex as the exception leaves.
  if (entry == entries_.end() || entry->second.GetValue() == nullptr) throw ConfigException();
  return *entry->second.GetValue();
}

QVObjMap QVConfigurable_Set::GetOptionSet(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = entries_.find(name);
  if (entry == entries_.end() || entry->second.GetSet() == nullptr) throw ConfigException();
  return *entry->second.GetSet();
}

void QVConfigurable_Set::OnOptionChanged(const std::string& name, const void* payload) {}

bool QVConfigurable_Set::AddEntry(const std::string& name, const ConfigSetEntry& entry) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // emplace leaves an existing entry untouched, so a taken name keeps its value and is not
    // registered a second time, which would make each post arrive twice.
    if (!entries_.emplace(name, entry).second) return false;
  }
  NotificationManager::Instance()->AddNotification(name, this);
  return true;
}
