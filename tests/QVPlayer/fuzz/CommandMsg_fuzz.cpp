// libFuzzer target for the command reader: any input is read or refused
// without harm, and whatever is read prints to a text that reads back to the
// same command.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "QVPlayer/XMLCommandMsgTranslator.h"

namespace {

// Floating point is printed with 6 digits, so only its kind must survive.
bool SameValues(const QVObjMap& a, const QVObjMap& b) {
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first || ia->second.GetType() != ib->second.GetType()) return false;
    const int32_t type = ia->second.GetType();
    if (type != QVObj::TYPE_FLOAT && type != QVObj::TYPE_DOUBLE && ia->second != ib->second) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static XMLCommandMsgTranslator translator;
  std::string name, user_name, password;
  QVObjMap values;
  bool want_return = false;
  if (!translator.ParseAuthorized(CommandMsgTranslator::kCommand, data, size, &name, &values,
                                  &want_return, &user_name, &password)) {
    if (!name.empty() || want_return || !user_name.empty() || !password.empty()) {
      __builtin_trap();
    }
    return 0;
  }
  std::vector<uint8_t> printed;
  if (translator.SerializeAuthorized(CommandMsgTranslator::kCommand, name, values, want_return,
                                     &printed, user_name, password) <= 0) {
    return 0;  // longer than a header can announce once printed
  }
  std::string name2, user_name2, password2;
  QVObjMap values2;
  bool want_return2 = false;
  if (!translator.ParseAuthorized(CommandMsgTranslator::kCommand, printed.data(), printed.size(),
                                  &name2, &values2, &want_return2, &user_name2, &password2) ||
      name2 != name || want_return2 != want_return || user_name2 != user_name ||
      password2 != password || !SameValues(values, values2)) {
    __builtin_trap();
  }
  return 0;
}
