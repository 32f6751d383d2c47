/*
 * Builds the nodes of an archive graph: each factory starts from a null node, sets its kind and
 * moves its arguments into the fields that kind uses, so the other fields stay empty for the
 * accessors and for comparison.
 */
#include "app/core/ArchivedValue.h"

#include <utility>

ArchivedValue ArchivedValue::String(std::string utf8) {
  ArchivedValue v;
  v.kind_ = Kind::kString;
  v.text_ = std::move(utf8);
  return v;
}

ArchivedValue ArchivedValue::Data(std::vector<uint8_t> bytes) {
  ArchivedValue v;
  v.kind_ = Kind::kData;
  v.bytes_ = std::move(bytes);
  return v;
}

ArchivedValue ArchivedValue::Array(std::vector<ArchivedValue> items, std::string class_name) {
  ArchivedValue v;
  v.kind_ = Kind::kArray;
  v.class_name_ = std::move(class_name);
  v.items_ = std::move(items);
  return v;
}

ArchivedValue ArchivedValue::Object(std::string class_name,
                                    std::map<std::string, ArchivedValue> keys) {
  ArchivedValue v;
  v.kind_ = Kind::kObject;
  v.class_name_ = std::move(class_name);
  v.keys_ = std::move(keys);
  return v;
}

// The pointer leads into this node's own map, so it must not be used once the node is gone or
// assigned to.
const ArchivedValue* ArchivedValue::Find(const std::string& key) const {
  auto found = keys_.find(key);
  return found == keys_.end() ? nullptr : &found->second;
}

bool ArchivedValue::IsArrayClass(const std::string& class_name) {
  return class_name == kMutableArrayClass || class_name == kArrayClass;
}

// Compares every field whatever the kind, and descends through elements and keys. The class name
// counts: an NSArray and an NSMutableArray with equal elements differ.
bool ArchivedValue::operator==(const ArchivedValue& other) const {
  return kind_ == other.kind_ && text_ == other.text_ && bytes_ == other.bytes_ &&
         class_name_ == other.class_name_ && items_ == other.items_ && keys_ == other.keys_;
}
