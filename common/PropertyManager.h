#ifndef COMMON_PROPERTYMANAGER_H_
#define COMMON_PROPERTYMANAGER_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/CriticalSection.h"
#include "common/QVObj.h"
#include "common/QVPropertyObserver.h"

// A process-wide store of named values with change observers. A property is
// added once, then read and changed by name; a change that really alters
// the value (QVObj::operator!=) is reported to the observers of that name,
// in registration order, on the thread that made it, after every lock is
// released, so an observer may read and set properties itself.
//
// Removal is final: once RemoveObserver (or RemoveProperty) returns, the
// observer is never called again through that registration and no other
// thread is still inside a call through it, so it may be destroyed. A
// thread removing an observer from inside that observer's own call does not
// wait for itself.
class PropertyManager {
 public:
  // The process's manager, made on first use (safe from any thread) and
  // never destroyed.
  static PropertyManager* Instance();

  // Separate managers are for tests; the system uses Instance().
  PropertyManager() = default;
  PropertyManager(const PropertyManager&) = delete;
  PropertyManager& operator=(const PropertyManager&) = delete;

  // Adds a copy when the name is absent (true); false, changing nothing,
  // when it is present.
  bool AddProperty(const std::string& name, const QVObj& value);
  // Erases the property and, when it existed, every observer of the name.
  void RemoveProperty(const std::string& name);
  // Copies the value out; false when the name is absent.
  bool GetProperty(const std::string& name, QVObj* value);
  // False for an absent name (nothing is inserted). Otherwise stores the
  // value, reports a real change and returns true.
  bool SetProperty(const std::string& name, const QVObj& value);

  // Appends the pair (a pair added twice is called twice; a name without a
  // property may have observers). Always true. Not owned.
  bool AddObserver(const std::string& name, QVPropertyObserver* observer);
  // Removes the earliest matching pair; nothing when there is none.
  void RemoveObserver(const std::string& name, QVPropertyObserver* observer);

 private:
  // One (name, observer) pair, shared with the changes that copied it, so a
  // change never calls through a freed pair.
  struct Registration {
    explicit Registration(QVPropertyObserver* o) : observer(o) {}
    QVPropertyObserver* const observer;
    bool removed = false;                     // guarded by observer_lock_
    std::vector<std::thread::id> delivering;  // guarded by observer_lock_
  };
  typedef std::shared_ptr<Registration> RegistrationPtr;

  std::vector<RegistrationPtr> ObserversOf(const std::string& name);
  void Notify(const std::string& name, const QVObj& old_value, const QVObj& new_value);
  bool BeginCall(const RegistrationPtr& registration);
  void EndCall(const RegistrationPtr& registration);
  // Marks the pair removed and waits until no other thread calls through it.
  void Retire(std::unique_lock<std::mutex>& lock, const RegistrationPtr& registration);

  // Guards properties_. Never held together with observer_lock_.
  talk_base::CriticalSection property_lock_;
  QVObjMap properties_;

  std::mutex observer_lock_;  // guards observers_ and every Registration's state
  std::condition_variable call_ended_;
  std::multimap<std::string, RegistrationPtr> observers_;
};

#endif  // COMMON_PROPERTYMANAGER_H_
