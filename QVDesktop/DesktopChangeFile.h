#ifndef QVDESKTOP_DESKTOPCHANGEFILE_H_
#define QVDESKTOP_DESKTOPCHANGEFILE_H_

#include <cstddef>
#include <string>

#include "QVDesktop/DesktopChanges.h"

// The file that keeps DesktopChanges across a run that ends without putting
// them back: a first line that names the format, then one line per change:
//
//   qvsender desktop changes 1
//   display DUMMY0 user 72 1920 1080 60000 set 74 1280 720 60000
//   output user_output qv_loopback
//   input user_input qv_loopback.monitor
//
// (modes: id, width, height, refresh in millihertz; devices: the user's id,
// then the one set). Names and ids are written with every byte outside
// letters, digits and ".:_+@=,-" as %XX.
//
// The file is input from disk: it is read only when it is a regular file of
// at most kMaxSize bytes, and every line and field is checked; a file that
// fails any check is refused whole, never half believed. Writing goes
// through a temporary file renamed over the record, so a reader never sees
// half a record.
class DesktopChangeFile {
 public:
  static constexpr const char* kFileName = "desktop-changes";
  static constexpr size_t kMaxSize = 4096;
  static constexpr size_t kMaxNameSize = 255;

  enum class Reading { kNone, kRead, kRefused };

  // What the file at `path` holds: kNone when there is none; kRefused, with
  // the reason, when it is not a record of this format.
  static Reading Read(const std::string& path, DesktopChanges* changes, std::string* reason);
  // Replaces the file with `changes`; an empty set removes it. False, with
  // the reason, when that failed (the old file then stays as it was).
  static bool Write(const std::string& path, const DesktopChanges& changes, std::string* reason);
  static bool Remove(const std::string& path, std::string* reason);

  static std::string Format(const DesktopChanges& changes);
  // False, with the reason and `changes` untouched, for a text that is not
  // a record of this format.
  static bool Parse(const std::string& text, DesktopChanges* changes, std::string* reason);
};

#endif  // QVDESKTOP_DESKTOPCHANGEFILE_H_
