#ifndef COMMON_QVOBJ_H_
#define COMMON_QVOBJ_H_

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>

// The tagged value that crosses component boundaries: notification data,
// option values, command arguments and results.
//
// A value is a type number, an 8-byte payload and the count of payload bytes
// the kind uses. Every constructor zeroes the whole payload, so reading or
// comparing the unused bytes of a narrow kind is deterministic. A text value
// owns a private copy of its text; a pointer value never owns its target.
class QVObj {
 public:
  enum Type : int32_t {
    TYPE_NIL = 0,
    TYPE_INT32 = 1,
    TYPE_UINT32 = 2,
    TYPE_INT64 = 3,
    TYPE_UINT64 = 4,
    TYPE_FLOAT = 5,
    TYPE_DOUBLE = 6,
    TYPE_STRING = 7,
    TYPE_POINTER = 8,
    TYPE_BOOL = 9,
  };

  QVObj();
  QVObj(int32_t value);
  QVObj(uint32_t value);
  QVObj(int64_t value);
  QVObj(uint64_t value);
  QVObj(float value);
  QVObj(double value);
  QVObj(bool value);
  // A null text is taken as the empty text.
  QVObj(const char* text);
  QVObj(const std::string& text);
  // Stored, not owned.
  QVObj(void* pointer);

  QVObj(const QVObj& other);
  QVObj(QVObj&& other) noexcept;  // leaves `other` nil
  QVObj& operator=(const QVObj& other);
  QVObj& operator=(QVObj&& other) noexcept;
  ~QVObj();

  int32_t GetType() const { return type_; }
  // Payload bytes the kind uses: 4, 8 or 1.
  int64_t GetSize() const { return size_; }

  // Typed reads: each throws NumBaseException unless the value is of its kind.
  int32_t GetInt() const;
  int64_t GetInt64() const;
  float GetFloat() const;
  bool GetBool() const;
  // The value's own text, valid until the value is destroyed or overwritten.
  const char* GetString() const;

  // The first 4 payload bytes as unsigned, with no type check: reads both
  // 32-bit kinds (an int32 of -1 reads as 4294967295).
  uint32_t GetUInt() const;

  // The payload as T, with no type check: for the kinds that have no typed
  // read (uint64, double, pointer), after the caller has tested the type.
  template <class T>
  T GetPayloadAs() const;

  // True when the types differ, when two texts differ, or otherwise when the
  // used payload bytes differ.
  bool operator!=(const QVObj& other) const;
  bool operator==(const QVObj& other) const { return !(*this != other); }

  // "(nil)", decimal numbers, floating point in default stream format, the
  // text itself, the low 32 bits of a pointer, "true" or "false".
  std::string ToString() const;

 private:
  template <class T>
  void Store(Type type, T value);
  void Release();
  void MakeNil();
  const char* Text() const { return GetPayloadAs<const char*>(); }

  int32_t type_;
  // On a pointer's alignment, where the leak checker looks for the text it
  // owns.
  alignas(void*) unsigned char payload_[8];
  int64_t size_;
};

// A property map: text keys in byte-wise order, each holding one value.
// Reading an absent key through operator[] inserts nil under it; the option
// sets and the notification receivers rely on that.
typedef std::map<std::string, QVObj> QVObjMap;

template <class T>
T QVObj::GetPayloadAs() const {
  static_assert(sizeof(T) <= sizeof(payload_), "payload is 8 bytes");
  static_assert(std::is_trivially_copyable<T>::value, "payload is plain bytes");
  T value;
  std::memcpy(&value, payload_, sizeof(T));
  return value;
}

#endif  // COMMON_QVOBJ_H_
