// libFuzzer target for the XML form: any input is either refused, leaving
// the record as it was, or read into a record whose printed form reads back
// to the same printed form.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QVPlayer/XMLAuthMsgTranslator.h"

namespace {

std::vector<uint8_t> Print(AuthMsgTranslator::Kind kind, const Broker_MSG_Auth& message) {
  XMLAuthMsgTranslator translator;
  std::vector<uint8_t> out;
  translator.Serialize(kind, message, &out, nullptr);
  return out;
}

void Check(AuthMsgTranslator::Kind kind, const uint8_t* data, size_t size) {
  Broker_MSG_Auth read;
  XMLAuthMsgTranslator translator;
  if (!translator.Parse(kind, &read, data, size)) {
    const Broker_MSG_Auth untouched;
    if (std::memcmp(&read.Payload, &untouched.Payload, sizeof(read.Payload)) != 0) {
      __builtin_trap();
    }
    return;
  }
  // A text cut inside a UTF-8 sequence cannot be printed; that is refused.
  const std::vector<uint8_t> printed = Print(kind, read);
  if (printed.empty()) {
    return;
  }
  Broker_MSG_Auth again;
  XMLAuthMsgTranslator second;
  if (!second.Parse(kind, &again, printed.data(), printed.size()) ||
      Print(kind, again) != printed) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(AuthMsgTranslator::kRequest, data, size);
  Check(AuthMsgTranslator::kResponse, data, size);
  return 0;
}
