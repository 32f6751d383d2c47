#ifndef APP_BRIDGES_UIVALUE_H_
#define APP_BRIDGES_UIVALUE_H_

#include <cstdint>
#include <map>
#include <string>

#include "app/bridges/NotificationInfo.h"

// The interface's own value: null, a number that remembers the type it was
// made from, a UTF-8 text, or a NotificationInfo. Dictionaries of them are
// what the controllers and views exchange with the bridges.
class UiValue {
 public:
  enum class Kind { kNull, kNumber, kString, kInfo };

  // The type a number was made from, as one-letter codes.
  static constexpr char kInt32 = 'i';
  static constexpr char kUInt32 = 'I';
  static constexpr char kInt64 = 'q';
  static constexpr char kUInt64 = 'Q';
  static constexpr char kFloat = 'f';
  static constexpr char kDouble = 'd';
  static constexpr char kBool = 'c';
  static constexpr char kUChar = 'C';

  UiValue() = default;  // null
  static UiValue Int32(int32_t v) { return Signed(kInt32, v); }
  static UiValue UInt32(uint32_t v) { return Unsigned(kUInt32, v); }
  static UiValue Int64(int64_t v) { return Signed(kInt64, v); }
  static UiValue UInt64(uint64_t v) { return Unsigned(kUInt64, v); }
  static UiValue Float(float v) { return Real(kFloat, v); }
  static UiValue Double(double v) { return Real(kDouble, v); }
  static UiValue Bool(bool v) { return Signed(kBool, v ? 1 : 0); }
  static UiValue UChar(unsigned char v) { return Unsigned(kUChar, v); }
  static UiValue String(const std::string& utf8);
  static UiValue Info(void* data);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  // The number's type code; 0 for what is not a number.
  char type_code() const { return type_code_; }

  // A number read as each kind (0 for what is not a number).
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  double AsDouble() const;
  bool AsBool() const { return AsInt64() != 0 || AsDouble() != 0.0; }
  // The text; empty for what is not a text.
  const std::string& text() const { return text_; }
  // The info's pointer; null for what is not an info.
  void* info_data() const { return info_.Data; }

  bool operator==(const UiValue& other) const;
  bool operator!=(const UiValue& other) const { return !(*this == other); }

 private:
  enum class Storage { kNone, kSigned, kUnsigned, kReal };
  static UiValue Signed(char code, int64_t v);
  static UiValue Unsigned(char code, uint64_t v);
  static UiValue Real(char code, double v);

  Kind kind_ = Kind::kNull;
  char type_code_ = 0;
  Storage storage_ = Storage::kNone;
  int64_t signed_ = 0;
  uint64_t unsigned_ = 0;
  double real_ = 0.0;
  std::string text_;
  NotificationInfo info_;
};

// Text keys (UTF-8) to values, in byte-wise key order.
typedef std::map<std::string, UiValue> UiDictionary;

#endif  // APP_BRIDGES_UIVALUE_H_
