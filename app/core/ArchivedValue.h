#ifndef APP_CORE_ARCHIVEDVALUE_H_
#define APP_CORE_ARCHIVEDVALUE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One node of a keyed archive's object graph: null, a string (UTF-8), data,
// an array (of class "NSMutableArray" or "NSArray") or an object of a named
// class with its keys. A plain value; copies are deep.
//
// Threads: none of its own; any thread may use its own copies.
class ArchivedValue {
 public:
  enum class Kind { kNull, kString, kData, kArray, kObject };

  static constexpr const char* kMutableArrayClass = "NSMutableArray";
  static constexpr const char* kArrayClass = "NSArray";

  ArchivedValue() = default;  // null
  static ArchivedValue String(std::string utf8);
  static ArchivedValue Data(std::vector<uint8_t> bytes);
  // `class_name` is one of the two array classes.
  static ArchivedValue Array(std::vector<ArchivedValue> items,
                             std::string class_name = kMutableArrayClass);
  static ArchivedValue Object(std::string class_name,
                              std::map<std::string, ArchivedValue> keys = {});

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  // The string's text; empty for what is not a string.
  const std::string& text() const { return text_; }
  // The data's bytes; empty for what is not data.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The class of an array or an object; empty otherwise.
  const std::string& class_name() const { return class_name_; }
  // An array's elements; empty otherwise.
  const std::vector<ArchivedValue>& items() const { return items_; }
  // An object's keys; empty otherwise.
  const std::map<std::string, ArchivedValue>& keys() const { return keys_; }
  // The value of an object's key, or null when the key is absent.
  const ArchivedValue* Find(const std::string& key) const;

  static bool IsArrayClass(const std::string& class_name);

  bool operator==(const ArchivedValue& other) const;
  bool operator!=(const ArchivedValue& other) const { return !(*this == other); }

 private:
  Kind kind_ = Kind::kNull;
  std::string text_;
  std::vector<uint8_t> bytes_;
  std::string class_name_;
  std::vector<ArchivedValue> items_;
  std::map<std::string, ArchivedValue> keys_;
};

#endif  // APP_CORE_ARCHIVEDVALUE_H_
