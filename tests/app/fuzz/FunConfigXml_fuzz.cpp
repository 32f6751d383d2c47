// libFuzzer target for the feature-set XML: a document that fails changes
// none of the reader's flags, and one parser gives the same answer for the
// same document twice (it starts over for each).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/core/FunConfigReader.h"
#include "app/core/FunConfigXMLParser.h"

namespace {

bool SameRecord(const FunConfigXMLParser::Record& a, const FunConfigXMLParser::Record& b) {
  return a.bResolution == b.bResolution && a.bWebPage == b.bWebPage &&
         a.bDefaultWebPage == b.bDefaultWebPage && a.bAdvance == b.bAdvance &&
         a.bExtendMode == b.bExtendMode && a.bZoomIn == b.bZoomIn &&
         a.bStreamModeSwitch == b.bStreamModeSwitch && a.bAutoAdj == b.bAutoAdj &&
         a.Version == b.Version;
}

void Check(const std::string& text) {
  FunConfigReader reader;
  reader.setXMLContent(text);
  if (!reader.ParseConfig()) {
    if (reader.bResolution() || reader.bWebPage() || reader.bDefaultWebPage() ||
        reader.bAdvance() || reader.bExtendMode() || reader.bZoomIn() ||
        reader.bStreamModeSwitch() || reader.bAutoAdj() || !reader.Version().empty()) {
      __builtin_trap();
    }
  }
  FunConfigXMLParser parser;
  FunConfigXMLParser::Record first, second;
  const bool first_ok = parser.Parse(text.data(), text.size(), &first);
  const bool second_ok = parser.Parse(text.data(), text.size(), &second);
  if (first_ok != second_ok || !SameRecord(first, second)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(text);
  return 0;
}
