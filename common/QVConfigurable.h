#ifndef COMMON_QVCONFIGURABLE_H_
#define COMMON_QVCONFIGURABLE_H_

#include <mutex>
#include <set>
#include <string>

#include "base/sigslot.h"
#include "common/QVNotification.h"
#include "common/QVObj.h"

// A table of named options, each also a notification name: posting the name
// with {"VALUE": v} through NotificationManager stores v, then calls
// OnOptionChanged and emits SignalOptionChanged on the posting thread.
//
// The table has its own lock, so options may be read on any thread while
// another thread changes them; reads return copies. The hook and the signal
// run outside the lock, so they may read options themselves.
class QVConfigurable : public QVNotification {
 public:
  QVConfigurable() = default;
  QVConfigurable(const QVConfigurable&) = delete;
  QVConfigurable& operator=(const QVConfigurable&) = delete;

  void OnNotification(const std::string& name, QVObjMap& data) override;
  // Unregisters every option name; waits for deliveries in flight on other
  // threads. A derived set whose hook must not run during its destruction
  // removes its options in its own destructor.
  ~QVConfigurable() override;

  // False, with no change, when the name is already an option. A name that
  // GetOption created as nil is taken over: it gets the default and is
  // registered, so the order of static initialisers cannot disable an option.
  bool AddOption(const std::string& name, const QVObj& default_value);
  // Erases the option and its registration; nothing when absent.
  void RemoveOption(const std::string& name);
  // A copy of the table.
  QVObjMap GetOptions() const;
  // A copy of the value. An absent name is added to the table as nil (with no
  // registration) and nil is returned.
  QVObj GetOption(const std::string& name);

  sigslot::signal<const std::string&, const QVObj&> SignalOptionChanged;

 protected:
  // Called after every change, with the stored value; empty here.
  virtual void OnOptionChanged(const std::string& name, const QVObj& value);

 private:
  bool IsOption(const std::string& name) const;

  mutable std::mutex mutex_;  // guards options_ and unclaimed_
  QVObjMap options_;
  // Names in options_ that only a read created: no AddOption has claimed them
  // and they have no registration.
  std::set<std::string> unclaimed_;
};

#endif  // COMMON_QVCONFIGURABLE_H_
