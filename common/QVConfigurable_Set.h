#ifndef COMMON_QVCONFIGURABLE_SET_H_
#define COMMON_QVCONFIGURABLE_SET_H_

#include <map>
#include <mutex>
#include <string>

#include "base/sigslot.h"
#include "common/ConfigSetEntry.h"
#include "common/QVNotification.h"
#include "common/QVObj.h"

// An option set whose entries are single values or whole named sub-sets.
// Posting an entry's name changes it: a single value takes the data's
// "VALUE", a sub-set is replaced by the whole data map. Then the hook and
// the change signal run, outside the lock, with a pointer to a copy of the
// new payload (a QVObj or a QVObjMap) that lives for the call.
class QVConfigurable_Set : public QVNotification {
 public:
  typedef std::map<std::string, ConfigSetEntry> EntryMap;

  QVConfigurable_Set() = default;
  QVConfigurable_Set(const QVConfigurable_Set&) = delete;
  QVConfigurable_Set& operator=(const QVConfigurable_Set&) = delete;

  void OnNotification(const std::string& name, QVObjMap& data) override;
  // Unregisters every entry name; waits for deliveries in flight on other
  // threads.
  ~QVConfigurable_Set() override;

  // Each false, with no change, when the name is already an entry of either
  // kind; otherwise stores a copy and registers the name.
  bool AddOption(const std::string& name, const QVObj& default_value);
  bool AddOptionSet(const std::string& name, const QVObjMap& default_set);
  // Erases the entry and its registration; nothing when absent.
  void RemoveOption(const std::string& name);
  // Copies. GetOption throws ConfigException unless the name is a single
  // value; GetOptionSet unless it is a sub-set.
  EntryMap GetOptions() const;
  QVObj GetOption(const std::string& name) const;
  QVObjMap GetOptionSet(const std::string& name) const;

  sigslot::signal<const std::string&, const void*> SignalOptionChanged;

 protected:
  // Called after every change; empty here.
  virtual void OnOptionChanged(const std::string& name, const void* payload);

 private:
  bool AddEntry(const std::string& name, const ConfigSetEntry& entry);

  mutable std::mutex mutex_;  // guards entries_
  EntryMap entries_;
};

#endif  // COMMON_QVCONFIGURABLE_SET_H_
