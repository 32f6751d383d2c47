/*
 * Assignment switches the variant's alternative, and the kind is worked out from the alternative
 * held, so there is no separate tag to keep in step.
 */
#include "common/ConfigSetEntry.h"

ConfigSetEntry& ConfigSetEntry::operator=(const QVObj& value) {
  payload_ = value;
  return *this;
}

ConfigSetEntry& ConfigSetEntry::operator=(const QVObjMap& set) {
  payload_ = set;
  return *this;
}

int32_t ConfigSetEntry::GetKind() const {
  if (GetValue() != nullptr) return KIND_VALUE;
  if (GetSet() != nullptr) return KIND_SET;
  return KIND_EMPTY;
}

const void* ConfigSetEntry::GetPayload() const {
  if (const QVObj* value = GetValue()) return value;
  return GetSet();
}
