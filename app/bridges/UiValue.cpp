/*
 * Builds the interface's values and reads numbers back in the type asked for. A number sits in
 * just one of the signed, unsigned and real members, chosen by the storage tag, and the readers
 * switch on that tag rather than on the type code, which only records the origin.
 */
#include "app/bridges/UiValue.h"

UiValue UiValue::String(const std::string& utf8) {
  UiValue value;
  value.kind_ = Kind::kString;
  value.text_ = utf8;
  return value;
}

UiValue UiValue::Info(void* data) {
  UiValue value;
  value.kind_ = Kind::kInfo;
  value.info_.Data = data;
  return value;
}

UiValue UiValue::Signed(char code, int64_t v) {
  UiValue value;
  value.kind_ = Kind::kNumber;
  value.type_code_ = code;
  value.storage_ = Storage::kSigned;
  value.signed_ = v;
  return value;
}

UiValue UiValue::Unsigned(char code, uint64_t v) {
  UiValue value;
  value.kind_ = Kind::kNumber;
  value.type_code_ = code;
  value.storage_ = Storage::kUnsigned;
  value.unsigned_ = v;
  return value;
}

UiValue UiValue::Real(char code, double v) {
  UiValue value;
  value.kind_ = Kind::kNumber;
  value.type_code_ = code;
  value.storage_ = Storage::kReal;
  value.real_ = v;
  return value;
}

int64_t UiValue::AsInt64() const {
  switch (storage_) {
    case Storage::kSigned: return signed_;
    case Storage::kUnsigned: return static_cast<int64_t>(unsigned_);
    // Cuts the fraction toward zero, so -2.7 gives -2; the value has to fit in int64_t.
    case Storage::kReal: return static_cast<int64_t>(real_);
    case Storage::kNone: break;
  }
  return 0;
}

uint64_t UiValue::AsUInt64() const {
  switch (storage_) {
    // A negative integer wraps, -1 giving 18446744073709551615, whereas a negative real gives 0.
    case Storage::kSigned: return static_cast<uint64_t>(signed_);
    case Storage::kUnsigned: return unsigned_;
    case Storage::kReal: return real_ < 0 ? 0 : static_cast<uint64_t>(real_);
    case Storage::kNone: break;
  }
  return 0;
}

double UiValue::AsDouble() const {
  switch (storage_) {
    case Storage::kSigned: return static_cast<double>(signed_);
    case Storage::kUnsigned: return static_cast<double>(unsigned_);
    case Storage::kReal: return real_;
    case Storage::kNone: break;
  }
  return 0.0;
}

// Type code and storage count too, so Int32(1) and Int64(1) differ. Members a value does not use
// keep their defaults and compare equal.
bool UiValue::operator==(const UiValue& other) const {
  return kind_ == other.kind_ && type_code_ == other.type_code_ && storage_ == other.storage_ &&
         signed_ == other.signed_ && unsigned_ == other.unsigned_ && real_ == other.real_ &&
         text_ == other.text_ && info_.Data == other.info_.Data;
}
