/*
 * Builds, copies, compares and prints tagged values. Constructors start from nil and let Store
 * write the tag, the size and the bytes. For text the payload holds only a pointer to a heap copy,
 * so copying duplicates the text, moving hands the pointer over and leaves the source nil, and
 * Release frees it. The checked getters compare the tag first and never convert between kinds.
 */
#include "common/QVObj.h"

#include <cstring>
#include <locale>
#include <sstream>

#include "common/NumBaseException.h"

namespace {

const char kTypeMismatch[] = "QVObj type not match";

// The caller owns the array and must free it with delete[], as Release does. The extra byte holds
// the terminator, so "abc" takes 4 bytes.
char* CopyText(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

// Default stream formatting, independent of the process's global locale.
std::string FormatFloating(double value) {
  // The default precision is six significant digits, so 1234567.0 prints as 1.23457e+06.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

}  // namespace

// Overwrites the payload without freeing it, so it must not be called on a value that already owns
// text.
template <class T>
void QVObj::Store(Type type, T value) {
  static_assert(sizeof(T) <= sizeof(payload_), "payload is 8 bytes");
  type_ = type;
  size_ = static_cast<int64_t>(sizeof(T));
  std::memset(payload_, 0, sizeof(payload_));
  std::memcpy(payload_, &value, sizeof(T));
}

QVObj::QVObj() : type_(TYPE_NIL), payload_(), size_(8) {}

QVObj::QVObj(int32_t value) : QVObj() { Store(TYPE_INT32, value); }
QVObj::QVObj(uint32_t value) : QVObj() { Store(TYPE_UINT32, value); }
QVObj::QVObj(int64_t value) : QVObj() { Store(TYPE_INT64, value); }
QVObj::QVObj(uint64_t value) : QVObj() { Store(TYPE_UINT64, value); }
QVObj::QVObj(float value) : QVObj() { Store(TYPE_FLOAT, value); }
QVObj::QVObj(double value) : QVObj() { Store(TYPE_DOUBLE, value); }
QVObj::QVObj(bool value) : QVObj() { Store(TYPE_BOOL, value); }
// If the allocation throws, the delegated constructor has already finished, so the destructor runs
// on a nil value and frees nothing.
QVObj::QVObj(const char* text) : QVObj() { Store(TYPE_STRING, CopyText(text)); }
// Passing through c_str() keeps the text only up to its first NUL byte.
QVObj::QVObj(const std::string& text) : QVObj(text.c_str()) {}
QVObj::QVObj(void* pointer) : QVObj() { Store(TYPE_POINTER, pointer); }

QVObj::QVObj(const QVObj& other) : type_(other.type_), payload_(), size_(other.size_) {
  std::memcpy(payload_, other.payload_, sizeof(payload_));
  // Until here the payload holds the other value's pointer. Without a copy of its own, both
  // destructors would delete the same text.
  if (type_ == TYPE_STRING) Store(TYPE_STRING, CopyText(other.Text()));
}

QVObj::QVObj(QVObj&& other) noexcept : type_(other.type_), payload_(), size_(other.size_) {
  std::memcpy(payload_, other.payload_, sizeof(payload_));
  other.MakeNil();  // the text, if any, now belongs to this value
}

QVObj& QVObj::operator=(const QVObj& other) {
  if (this != &other) {
    QVObj copy(other);  // copied first, so a failed allocation leaves this value intact
    *this = std::move(copy);
  }
  return *this;
}

QVObj& QVObj::operator=(QVObj&& other) noexcept {
  // Without this test a self-move would free the text and leave the value nil.
  if (this != &other) {
    Release();
    type_ = other.type_;
    size_ = other.size_;
    std::memcpy(payload_, other.payload_, sizeof(payload_));
    other.MakeNil();
  }
  return *this;
}

QVObj::~QVObj() { Release(); }

int32_t QVObj::GetInt() const {
  NumBaseCheck(type_ == TYPE_INT32, kTypeMismatch);
  return GetPayloadAs<int32_t>();
}

int64_t QVObj::GetInt64() const {
  NumBaseCheck(type_ == TYPE_INT64, kTypeMismatch);
  return GetPayloadAs<int64_t>();
}

float QVObj::GetFloat() const {
  NumBaseCheck(type_ == TYPE_FLOAT, kTypeMismatch);
  return GetPayloadAs<float>();
}

bool QVObj::GetBool() const {
  NumBaseCheck(type_ == TYPE_BOOL, kTypeMismatch);
  // Read as a byte and compared with 0, so no bool is ever formed from raw payload bytes.
  return GetPayloadAs<unsigned char>() != 0;
}

const char* QVObj::GetString() const {
  NumBaseCheck(type_ == TYPE_STRING, kTypeMismatch);
  return Text();
}

uint32_t QVObj::GetUInt() const { return GetPayloadAs<uint32_t>(); }

// Kinds are not converted, so an int32 of 5 differs from a uint32 of 5. Floating point is compared
// by bytes: 0.0 and -0.0 differ, while a NaN equals its own copy.
bool QVObj::operator!=(const QVObj& other) const {
  if (type_ != other.type_) return true;
  if (type_ == TYPE_STRING) return std::strcmp(Text(), other.Text()) != 0;
  size_t used = static_cast<size_t>(size_);
  if (used > sizeof(payload_)) used = sizeof(payload_);
  return std::memcmp(payload_, other.payload_, used) != 0;
}

std::string QVObj::ToString() const {
  switch (type_) {
    case TYPE_NIL:
      return "(nil)";
    case TYPE_INT32:
      return std::to_string(GetPayloadAs<int32_t>());
    case TYPE_UINT32:
      return std::to_string(GetPayloadAs<uint32_t>());
    case TYPE_INT64:
      return std::to_string(GetPayloadAs<int64_t>());
    case TYPE_UINT64:
      return std::to_string(GetPayloadAs<uint64_t>());
    case TYPE_FLOAT:
      return FormatFloating(GetPayloadAs<float>());
    case TYPE_DOUBLE:
      return FormatFloating(GetPayloadAs<double>());
    case TYPE_STRING:
      return Text();
    // On a 64-bit platform the upper half is dropped: 0x100000010 prints as 16.
    case TYPE_POINTER:
      return std::to_string(
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetPayloadAs<void*>())));
    case TYPE_BOOL:
      return GetPayloadAs<unsigned char>() != 0 ? "true" : "false";
    default:
      return std::string();
  }
}

void QVObj::Release() {
  if (type_ == TYPE_STRING) delete[] GetPayloadAs<char*>();
  MakeNil();
}

// Forgets a text pointer without freeing it, which suits a value just moved from; elsewhere
// Release must free the text first.
void QVObj::MakeNil() {
  type_ = TYPE_NIL;
  size_ = 8;
  std::memset(payload_, 0, sizeof(payload_));
}
