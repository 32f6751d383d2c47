// libFuzzer target for the fixed form: any input is either too short and
// refused, or read into a record that writes back to the same 176 bytes,
// reserved bytes aside.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QVPlayer/OrgAuthMsgTranslator.h"

namespace {

struct Span {
  size_t offset;
  size_t length;
};

// Reserved bytes are always written as zero.
const Span kRequestReserved[] = {{139, 1}, {173, 3}};
const Span kResponseReserved[] = {{1, 1}, {4, 20}, {44, 132}};

template <size_t N>
std::vector<uint8_t> Expected(const uint8_t* data, const Span (&reserved)[N]) {
  std::vector<uint8_t> expected(data, data + OrgAuthMsgTranslator::kMessageBytes);
  for (const Span& span : reserved) {
    std::memset(expected.data() + span.offset, 0, span.length);
  }
  return expected;
}

void Check(AuthMsgTranslator::Kind kind, const uint8_t* data, size_t size) {
  OrgAuthMsgTranslator translator;
  Broker_MSG_Auth read;
  const bool ok = translator.Parse(kind, &read, data, size);
  if (ok != (size >= OrgAuthMsgTranslator::kMessageBytes)) {
    __builtin_trap();
  }
  if (!ok) {
    return;
  }
  std::vector<uint8_t> out;
  translator.Serialize(kind, read, &out, nullptr);
  const std::vector<uint8_t> expected = kind == AuthMsgTranslator::kRequest
                                            ? Expected(data, kRequestReserved)
                                            : Expected(data, kResponseReserved);
  if (out != expected) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(AuthMsgTranslator::kRequest, data, size);
  Check(AuthMsgTranslator::kResponse, data, size);
  return 0;
}
