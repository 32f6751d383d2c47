#ifndef APP_CORE_KEYEDARCHIVE_H_
#define APP_CORE_KEYEDARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/ArchivedValue.h"

// Reads and writes keyed archives: binary property lists shaped as the
// platform's keyed archiver writes them ("$archiver" "NSKeyedArchiver",
// "$version" 100000, "$top" {"root": UID}, "$objects" starting with
// "$null"; objects as dictionaries with a "$class" UID, arrays with
// "NS.objects"), holding a graph of ArchivedValue.
//
// Files come from outside: reading follows UIDs within bounds, refuses
// cycles, UIDs out of range, kinds the graph does not hold, texts that are
// not UTF-8 or hold a NUL, and graphs too deep or too large, each as a
// failure with a reason, never a crash.
//
// Threads: no state of its own; any thread.
class KeyedArchive {
 public:
  static constexpr size_t kMaxFileBytes = 16u << 20;
  static constexpr size_t kMaxDepth = 64;
  // Bounds the work a graph that shares its nodes many times can cause.
  static constexpr size_t kMaxNodes = 1u << 16;

  // False with a reason in `error` (when given) for what is not a keyed
  // archive of the graph's kinds; `root` is then left as it was.
  static bool Decode(const uint8_t* bytes, size_t size, ArchivedValue* root,
                     std::string* error = nullptr);
  // False for a graph that cannot be written: a text holding a NUL or not
  // UTF-8, an array whose class is not an array class, an object without a
  // class, with an array class or with a "$class" key, or a graph beyond
  // the reader's bounds.
  static bool Encode(const ArchivedValue& root, std::vector<uint8_t>* bytes,
                     std::string* error = nullptr);

  static bool ReadFile(const std::string& path, ArchivedValue* root, std::string* error = nullptr);
  // Writes beside the file and renames it into place, so that a failed
  // write leaves the old file whole.
  static bool WriteFile(const std::string& path, const ArchivedValue& root,
                        std::string* error = nullptr);
};

#endif  // APP_CORE_KEYEDARCHIVE_H_
