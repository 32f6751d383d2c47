/*
 * Keeps named values under one lock and their observers under another. SetProperty swaps the value
 * under the property lock and, once that is released, Notify walks a copied list of observer
 * records, wrapping each call in BeginCall and EndCall. Both removal paths unlink records first
 * and then pass them to Retire, which relies on the thread ids left by those two methods to know
 * when a record is no longer in use.
 */
#include "common/PropertyManager.h"

#include <algorithm>

PropertyManager* PropertyManager::Instance() {
  static PropertyManager* const manager = new PropertyManager;
  return manager;
}

bool PropertyManager::AddProperty(const std::string& name, const QVObj& value) {
  talk_base::CritScope scope(&property_lock_);
  return properties_.emplace(name, value).second;
}

void PropertyManager::RemoveProperty(const std::string& name) {
  {
    talk_base::CritScope scope(&property_lock_);
    // Without a property the observers stay: they may have been added to a name that has no value
    // yet.
    if (properties_.erase(name) == 0) return;
  }
  std::unique_lock<std::mutex> lock(observer_lock_);
  auto range = observers_.equal_range(name);
  // Records are copied out and unlinked before the first Retire, because its wait releases the
  // lock and other threads may then change observers_, which could invalidate the range.
  std::vector<RegistrationPtr> gone;
  for (auto it = range.first; it != range.second; ++it) gone.push_back(it->second);
  observers_.erase(range.first, range.second);
  for (const RegistrationPtr& registration : gone) Retire(lock, registration);
}

bool PropertyManager::GetProperty(const std::string& name, QVObj* value) {
  talk_base::CritScope scope(&property_lock_);
  auto it = properties_.find(name);
  if (it == properties_.end()) return false;
  *value = it->second;
  return true;
}

bool PropertyManager::SetProperty(const std::string& name, const QVObj& value) {
  QVObj old_value;
  bool changed = false;
  {
    talk_base::CritScope scope(&property_lock_);
    auto it = properties_.find(name);
    if (it == properties_.end()) return false;
    // With 3 stored, setting 3 again returns true and calls nobody; setting 5 stores it and
    // reports the pair 3, 5.
    if (it->second != value) {
      old_value = it->second;
      it->second = value;
      changed = true;
    }
  }
  // Runs with no lock held, so another thread may already have stored a newer value by the time an
  // observer sees this one.
  if (changed) Notify(name, old_value, value);
  return true;
}

bool PropertyManager::AddObserver(const std::string& name, QVPropertyObserver* observer) {
  std::lock_guard<std::mutex> lock(observer_lock_);
  observers_.emplace(name, std::make_shared<Registration>(observer));
  return true;
}

void PropertyManager::RemoveObserver(const std::string& name, QVPropertyObserver* observer) {
  std::unique_lock<std::mutex> lock(observer_lock_);
  auto range = observers_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second->observer != observer) continue;
    // Copied before the erase, which destroys the map's own pointer and invalidates the iterator;
    // the loop must not go on after it.
    RegistrationPtr registration = it->second;
    observers_.erase(it);
    Retire(lock, registration);
    return;
  }
}

std::vector<PropertyManager::RegistrationPtr> PropertyManager::ObserversOf(
    const std::string& name) {
  std::lock_guard<std::mutex> lock(observer_lock_);
  std::vector<RegistrationPtr> copy;
  auto range = observers_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) copy.push_back(it->second);
  return copy;
}

void PropertyManager::Notify(const std::string& name, const QVObj& old_value,
                             const QVObj& new_value) {
  for (const RegistrationPtr& registration : ObserversOf(name)) {
    if (!BeginCall(registration)) continue;
    try {
      registration->observer->OnPropertyChanged(name, old_value, new_value);
    } catch (...) {
      // Without this a throwing observer would leave its thread id behind, and a later Retire on
      // another thread would wait forever.
      EndCall(registration);
      throw;
    }
    EndCall(registration);
  }
}

bool PropertyManager::BeginCall(const RegistrationPtr& registration) {
  std::lock_guard<std::mutex> lock(observer_lock_);
  if (registration->removed) return false;
  registration->delivering.push_back(std::this_thread::get_id());
  return true;
}

void PropertyManager::EndCall(const RegistrationPtr& registration) {
  std::lock_guard<std::mutex> lock(observer_lock_);
  auto& delivering = registration->delivering;
  // Drops one entry only, as an observer that sets the same property again has its thread listed
  // once per nested call.
  delivering.erase(std::find(delivering.begin(), delivering.end(), std::this_thread::get_id()));
  call_ended_.notify_all();
}

void PropertyManager::Retire(std::unique_lock<std::mutex>& lock,
                             const RegistrationPtr& registration) {
  registration->removed = true;
  const std::thread::id self = std::this_thread::get_id();
  // Bounded by the observer's own call: calls in flight end by themselves,
  // and none can start on a removed pair.
  call_ended_.wait(lock, [&] {
    const auto& delivering = registration->delivering;
    // Also true for an empty list, so a record nobody is calling is retired at once.
    return std::all_of(delivering.begin(), delivering.end(),
                       [&](std::thread::id id) { return id == self; });
  });
}
