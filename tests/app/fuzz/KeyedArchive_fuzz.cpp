// libFuzzer target for the keyed-archive reader: any input is either
// refused, leaving the root as it was, or read into a graph that, when it
// can be written, reads back to the same graph.
//
// The suite runs the target briefly and without a corpus, so each input is
// also applied as byte changes to a well-formed archive: that reaches the
// archive's structure at once instead of the property list's magic only.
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

const std::vector<uint8_t>& WellFormed() {
  static const std::vector<uint8_t> bytes = [] {
    const ArchivedValue shared =
        ArchivedValue::Object("Point", {{"x", ArchivedValue::String("1")}});
    const ArchivedValue graph = ArchivedValue::Array(
        {ArchivedValue::Object("FunConfigReader",
                               {{"XMLContent", ArchivedValue::Data({0, 1, 2, 3, 4, 5, 6, 7})}}),
         ArchivedValue(), shared, shared,
         ArchivedValue::Array({ArchivedValue::String("Gr\xc3\xbc\xc3\x9f"
                                                     "e")},
                              ArchivedValue::kArrayClass)});
    std::vector<uint8_t> encoded;
    KeyedArchive::Encode(graph, &encoded);
    return encoded;
  }();
  return bytes;
}

// Each three input bytes set one byte: a big-endian position, then the
// value.
std::vector<uint8_t> Changed(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes = WellFormed();
  for (size_t i = 0; i + 2 < size; i += 3) {
    const size_t position = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % bytes.size();
    bytes[position] = data[i + 2];
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(data, size);
  const std::vector<uint8_t> changed = Changed(data, size);
  Check(changed.data(), changed.size());
  return 0;
}
