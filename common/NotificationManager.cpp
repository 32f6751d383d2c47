/*
 * Delivers each post to the receivers registered under its name. A post copies the shared records
 * of that name under the mutex, then brackets each receiver call with BeginDelivery and
 * EndDelivery, which note the calling thread in the record. Removal unlinks the record, marks it
 * removed and sleeps until the other threads have left it. The flag therefore stops new calls,
 * while the thread list shows which running ones must be waited for.
 */
#include "common/NotificationManager.h"

#include <algorithm>

NotificationManager* NotificationManager::Instance() {
  static NotificationManager* const instance = new NotificationManager();
  return instance;
}

bool NotificationManager::AddNotification(const std::string& name, QVNotification* receiver) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A multimap inserts after the equal keys already present: registration order.
  receivers_.emplace(name, std::make_shared<Registration>(receiver));
  return true;
}

void NotificationManager::RemoveNotification(const std::string& name, QVNotification* receiver) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto range = receivers_.equal_range(name);
  auto found = std::find_if(range.first, range.second, [receiver](const auto& entry) {
    return entry.second->receiver == receiver;
  });
  if (found == range.second) return;
  // Keeps the record alive past the erase, since the wait below still reads its thread list.
  RegistrationPtr registration = found->second;
  receivers_.erase(found);
  registration->removed = true;
  // Sleeping releases the mutex, which EndDelivery needs in order to take its entry out.
  delivery_ended_.wait(lock, [&registration] { return !DeliveredByOtherThreads(*registration); });
}

void NotificationManager::PostNotification(const std::string& name, QVObjMap& data) {
  // Ends one delivery even when the receiver throws.
  struct DeliveryScope {
    NotificationManager* manager;
    const RegistrationPtr& registration;
    ~DeliveryScope() { manager->EndDelivery(registration); }
  };
  for (const RegistrationPtr& registration : Snapshot(name)) {
    if (!BeginDelivery(registration)) continue;
    DeliveryScope scope{this, registration};
    registration->receiver->OnNotification(name, data);
  }
}

std::vector<NotificationManager::RegistrationPtr> NotificationManager::Snapshot(
    const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RegistrationPtr> list;
  auto range = receivers_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) list.push_back(it->second);
  return list;
}

bool NotificationManager::BeginDelivery(const RegistrationPtr& registration) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Catches a record that was removed after the post took its snapshot.
  if (registration->removed) return false;
  registration->delivering.push_back(std::this_thread::get_id());
  return true;
}

void NotificationManager::EndDelivery(const RegistrationPtr& registration) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& threads = registration->delivering;
    // Erases a single entry: a receiver that posts its own name again has its thread listed twice,
    // and the outer call is still running.
    threads.erase(std::find(threads.begin(), threads.end(), std::this_thread::get_id()));
  }
  delivery_ended_.notify_all();
}

// Reads the thread list, so the caller must hold mutex_.
bool NotificationManager::DeliveredByOtherThreads(const Registration& registration) {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(registration.delivering.begin(), registration.delivering.end(),
                     [self](std::thread::id id) { return id != self; });
}
