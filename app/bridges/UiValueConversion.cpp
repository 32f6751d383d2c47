/*
 * Converts single values and whole dictionaries between the interface's UiValue and the core's
 * QVObj. On the way in a number's type code picks the QVObj constructor; on the way back 32-bit
 * integers are widened to 64 bits, so the number survives but its type code may not. Text is
 * checked for UTF-8 only on its way to the interface.
 */
#include "app/bridges/UiValueConversion.h"

QVObj UiValueToQVObj(const UiValue& value) {
  switch (value.kind()) {
    case UiValue::Kind::kNull:
      return QVObj();
    case UiValue::Kind::kString:
      return QVObj(value.text());
    case UiValue::Kind::kInfo:
      return QVObj(value.info_data());
    case UiValue::Kind::kNumber:
      break;
  }
  switch (value.type_code()) {
    case UiValue::kInt32: return QVObj(static_cast<int32_t>(value.AsInt64()));
    case UiValue::kUInt32: return QVObj(static_cast<uint32_t>(value.AsUInt64()));
    case UiValue::kInt64: return QVObj(value.AsInt64());
    case UiValue::kUInt64: return QVObj(value.AsUInt64());
    case UiValue::kFloat: return QVObj(static_cast<float>(value.AsDouble()));
    case UiValue::kDouble: return QVObj(value.AsDouble());
    case UiValue::kBool: return QVObj(value.AsBool());
    // An unsigned char number has no case above and gives the same default object as null.
    default: return QVObj();
  }
}

void UiDictionaryToQVObjMap(const UiDictionary& dictionary, QVObjMap* map) {
  // Merges into the map: an equal key is overwritten, other entries stay.
  for (const auto& entry : dictionary) (*map)[entry.first] = UiValueToQVObj(entry.second);
}

bool QVObjToUiValue(const QVObj& object, UiValue* value) {
  switch (object.GetType()) {
    case QVObj::TYPE_INT32: *value = UiValue::Int64(object.GetInt()); return true;
    case QVObj::TYPE_UINT32: *value = UiValue::UInt64(object.GetUInt()); return true;
    case QVObj::TYPE_INT64: *value = UiValue::Int64(object.GetInt64()); return true;
    case QVObj::TYPE_UINT64: *value = UiValue::UInt64(object.GetPayloadAs<uint64_t>()); return true;
    case QVObj::TYPE_FLOAT: *value = UiValue::Float(object.GetFloat()); return true;
    case QVObj::TYPE_DOUBLE: *value = UiValue::Double(object.GetPayloadAs<double>()); return true;
    case QVObj::TYPE_STRING: {
      const std::string text = object.GetString();
      // Returns before writing, so the caller's value keeps what it held; PropertyObserverApple
      // gets its null this way.
      if (!IsValidUtf8(text)) return false;
      *value = UiValue::String(text);
      return true;
    }
    case QVObj::TYPE_POINTER: *value = UiValue::Info(object.GetPayloadAs<void*>()); return true;
    case QVObj::TYPE_BOOL: *value = UiValue::Bool(object.GetBool()); return true;
    // An unlisted type succeeds as null, which leaves bad text as the one cause of failure.
    default: *value = UiValue(); return true;
  }
}

void QVObjMapToUiDictionary(const QVObjMap& map, UiDictionary* dictionary) {
  for (const auto& entry : map) {
    UiValue value;
    // An entry with a bad key or bad text is skipped and the rest still go through.
    if (QVObjToUiValue(entry.second, &value) && IsValidUtf8(entry.first)) {
      (*dictionary)[entry.first] = value;
    }
  }
}

// Decodes each sequence to its code point, because the byte pattern alone does not reveal every
// invalid form. Empty input is valid.
bool IsValidUtf8(const std::string& bytes) {
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t code;
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the rejection below.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the text before its missing bytes are read.
    if (i + length > n) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong; F4 90 80 80 gives 0x110000, past the
    // last code point.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) return false;
    i += length;
  }
  return true;
}
