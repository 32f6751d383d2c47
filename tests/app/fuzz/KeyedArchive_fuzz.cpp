// libFuzzer target for the keyed-archive reader: any input is either
// refused, leaving the root as it was, or read into a graph that, when it
// can be written, reads back to the same graph.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/KeyedArchive.h"

namespace {

void Check(const uint8_t* data, size_t size) {
  const ArchivedValue untouched = ArchivedValue::String("untouched");
  ArchivedValue root = untouched;
  if (!KeyedArchive::Decode(data, size, &root)) {
    if (root != untouched) __builtin_trap();
    return;
  }
  // Objects without a class name read but cannot be written; that is
  // refused.
  std::vector<uint8_t> written;
  if (!KeyedArchive::Encode(root, &written)) return;
  ArchivedValue again;
  if (!KeyedArchive::Decode(written.data(), written.size(), &again) || again != root) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(data, size);
  return 0;
}
