// libFuzzer target for the record of the desktop's changes: any text is
// either refused, leaving the changes as they were, or read into changes
// that are written and read back as the same changes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QVDesktop/DesktopChangeFile.h"

namespace {

void Check(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  DesktopChanges untouched;
  untouched.output = DesktopChanges::DeviceChange{"untouched", "untouched"};
  DesktopChanges changes = untouched;
  std::string reason;
  if (!DesktopChangeFile::Parse(text, &changes, &reason)) {
    if (!(changes == untouched) || reason.empty()) __builtin_trap();
    return;
  }
  DesktopChanges again;
  if (!DesktopChangeFile::Parse(DesktopChangeFile::Format(changes), &again, &reason) || !(again == changes)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(data, size);
  return 0;
}
