// libFuzzer target: any input either fails to parse cleanly or gives a tree
// whose printed form reads back to the same printed form.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/xml/XmlBuilder.h"
#include "base/xml/XmlElement.h"
#include "base/xml/XmlParser.h"

namespace {

std::unique_ptr<buzz::XmlElement> Build(const char* data, size_t size) {
  buzz::XmlBuilder builder;
  buzz::XmlParser parser(&builder);
  // Escaping may make the printed form larger than what was read.
  parser.SetMaxInputBytes(8 * size + 1024);
  if (!parser.Parse(data, size, true)) {
    return nullptr;
  }
  return builder.ReleaseRoot();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<buzz::XmlElement> tree = Build(reinterpret_cast<const char*>(data), size);
  if (!tree) {
    return 0;
  }
  const std::string printed = tree->Str();
  std::unique_ptr<buzz::XmlElement> again = Build(printed.data(), printed.size());
  if (!again || again->Str() != printed) {
    __builtin_trap();
  }
  return 0;
}
