/*
 * Owns the receivers it registers with the notification centre, keeping each name and receiver
 * pair in a locked set. The set decides who frees a receiver: whoever takes the pair out. Calls
 * into the centre are made without the lock.
 */
#include "app/bridges/NotificationTranslatorApple.h"

#include <exception>

#include "app/bridges/UiValueConversion.h"
#include "base/LogMessage.h"
#include "common/NotificationManager.h"

NotificationTranslatorApple::NotificationTranslatorApple(NotificationManager* center)
    : center_(center) {}

NotificationTranslatorApple::~NotificationTranslatorApple() {
  std::set<std::pair<std::string, Handle>> left;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Emptied under the lock but removed outside it, since removal waits for deliveries and an
    // observer under way may itself need the lock.
    left.swap(registrations_);
  }
  for (const auto& registration : left) {
    center_->RemoveNotification(registration.first, registration.second);
    delete registration.second;
  }
}

NotificationTranslatorApple::Handle NotificationTranslatorApple::AddNotification(
    const std::string& name, NotificationReceiverApple::Observer observer) {
  Handle receiver = new NotificationReceiverApple(std::move(observer));
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Recorded before the centre can deliver, so the receiver has an owner from its first call on.
    registrations_.emplace(name, receiver);
  }
  center_->AddNotification(name, receiver);
  return receiver;
}

void NotificationTranslatorApple::RemoveNotification(const std::string& name, Handle handle) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // When two threads remove the same pair, only one erases it and goes on; the other returns
    // without touching the handle, which may be freed by then.
    if (registrations_.erase({name, handle}) == 0) return;
  }
  // Waits until no other thread delivers through the receiver.
  center_->RemoveNotification(name, handle);
  // Here the observer is still running inside the receiver, so deletion is left to the end of its
  // delivery.
  if (NotificationReceiverApple::DeliveringOnThisThread() == handle) {
    handle->FreeAfterDelivery();
  } else {
    delete handle;
  }
}

bool NotificationTranslatorApple::PostNotification(const std::string& name,
                                                   const UiDictionary& data) {
  QVObjMap map;
  UiDictionaryToQVObjMap(data, &map);
  try {
    center_->PostNotification(name, map);
    return true;
  } catch (const std::exception& e) {
    // An observer's exception ends here as a false result instead of reaching the interface
    // caller.
    LOG(LS_ERROR) << "Post of " << name << " failed: " << e.what();
  } catch (...) {
    LOG(LS_ERROR) << "Post of " << name << " failed";
  }
  return false;
}
