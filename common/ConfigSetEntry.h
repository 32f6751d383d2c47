#ifndef COMMON_CONFIGSETENTRY_H_
#define COMMON_CONFIGSETENTRY_H_

#include <cstdint>
#include <variant>

#include "common/QVObj.h"

// One entry of a QVConfigurable_Set: a single value (kind 1) or a whole
// named sub-set (kind 2); kind 0 only while empty. The entry owns its payload
// and copies it deeply.
class ConfigSetEntry {
 public:
  enum Kind : int32_t { KIND_EMPTY = 0, KIND_VALUE = 1, KIND_SET = 2 };

  ConfigSetEntry() = default;
  explicit ConfigSetEntry(const QVObj& value) : payload_(value) {}
  explicit ConfigSetEntry(const QVObjMap& set) : payload_(set) {}

  // Replace the payload and make the entry of the matching kind.
  ConfigSetEntry& operator=(const QVObj& value);
  ConfigSetEntry& operator=(const QVObjMap& set);

  int32_t GetKind() const;
  // Null unless the entry is of that kind.
  const QVObj* GetValue() const { return std::get_if<QVObj>(&payload_); }
  const QVObjMap* GetSet() const { return std::get_if<QVObjMap>(&payload_); }
  // The payload as the change hook and signal pass it: the QVObj of a
  // single value, the map of a sub-set, null when empty.
  const void* GetPayload() const;

 private:
  std::variant<std::monostate, QVObj, QVObjMap> payload_;
};

#endif  // COMMON_CONFIGSETENTRY_H_
