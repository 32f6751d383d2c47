#ifndef COMMON_NOTIFICATIONMANAGER_H_
#define COMMON_NOTIFICATIONMANAGER_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/QVNotification.h"
#include "common/QVObj.h"

// The process-wide, name-keyed broadcast channel. A post calls every receiver
// registered under the name, in registration order, synchronously on the
// posting thread; the lock is not held while receivers run, so a receiver may
// post, add and remove from inside its call.
//
// Removal is final: once RemoveNotification returns, that registration is
// never called again, and no other thread is still inside a call through it,
// so the receiver may be destroyed. The exception is a thread that removes a
// registration while it is itself delivering through it (a receiver removing
// itself): its own call goes on, and it does not wait for itself. Two
// receivers that may remove each other from concurrent deliveries would wait
// for each other; receivers must not do that.
class NotificationManager {
 public:
  // The process-wide center, created on first use (safe from any thread) and
  // never destroyed, so option sets may unregister during exit.
  static NotificationManager* Instance();

  // Separate centers are for tests; the system uses Instance().
  NotificationManager() = default;
  NotificationManager(const NotificationManager&) = delete;
  NotificationManager& operator=(const NotificationManager&) = delete;

  // Appends the pair after those already under the name. A receiver added
  // twice is called twice per post. Always true.
  bool AddNotification(const std::string& name, QVNotification* receiver);

  // Removes the earliest pair of the name whose receiver is `receiver`, then
  // waits until no other thread is delivering through it. Nothing when there
  // is no such pair.
  void RemoveNotification(const std::string& name, QVNotification* receiver);

  // Calls the receivers registered under the name when the post began that
  // are still registered when their turn comes. An exception from a receiver
  // propagates to the poster and skips the receivers after it.
  void PostNotification(const std::string& name, QVObjMap& data);

 private:
  // One (name, receiver) pair. Shared with the posts that took it into their
  // list, so a post never touches a freed record.
  struct Registration {
    explicit Registration(QVNotification* r) : receiver(r) {}
    QVNotification* const receiver;
    bool removed = false;                       // guarded by mutex_
    std::vector<std::thread::id> delivering;    // guarded by mutex_; one entry per call in flight
  };
  typedef std::shared_ptr<Registration> RegistrationPtr;

  std::vector<RegistrationPtr> Snapshot(const std::string& name);
  bool BeginDelivery(const RegistrationPtr& registration);
  void EndDelivery(const RegistrationPtr& registration);
  static bool DeliveredByOtherThreads(const Registration& registration);

  std::mutex mutex_;  // guards receivers_ and every Registration's state
  std::condition_variable delivery_ended_;
  std::multimap<std::string, RegistrationPtr> receivers_;
};

#endif  // COMMON_NOTIFICATIONMANAGER_H_
