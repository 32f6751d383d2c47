#ifndef APP_BRIDGES_UIVALUECONVERSION_H_
#define APP_BRIDGES_UIVALUECONVERSION_H_

#include <string>

#include "app/bridges/UiValue.h"
#include "common/QVObj.h"

// The four conversions between the interface's values and the core's.
// Texts cross both ways as UTF-8; a core text that is not valid UTF-8 (it
// may come from the network) gives no interface value, and its key is left
// out of a dictionary.

// Null, a number of a type the core has no kind for, gives nil.
QVObj UiValueToQVObj(const UiValue& value);
// Sets (inserts or overwrites) an entry of `map` for every key.
void UiDictionaryToQVObjMap(const UiDictionary& dictionary, QVObjMap* map);
// The core's int32 and uint32 come back as 64-bit numbers; nil and unknown
// types as null. False, with `value` untouched, for a text that is not
// valid UTF-8.
bool QVObjToUiValue(const QVObj& object, UiValue* value);
// Sets an entry of `dictionary` for every convertible entry of `map`.
void QVObjMapToUiDictionary(const QVObjMap& map, UiDictionary* dictionary);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const std::string& bytes);

#endif  // APP_BRIDGES_UIVALUECONVERSION_H_
