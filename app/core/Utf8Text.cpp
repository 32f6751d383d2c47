/*
 * Walks the text one sequence at a time: the lead byte sets how many continuation bytes follow and
 * narrows the range of the first.
 */
#include "app/core/Utf8Text.h"

bool Utf8Text::IsValid(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t extra = 0;
    unsigned int low = 0x80, high = 0xBF;  // the bounds of the first continuation byte
    if (lead < 0x80) {
      extra = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      // E0 80 80 would be an overlong U+0000; 0x80 is below 0xA0, so it is refused.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end, before the loop could read past it.
    if (text.size() - at - 1 < extra) return false;
    for (size_t i = 1; i <= extra; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[at + i]);
      if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return false;
    }
    at += extra + 1;
  }
  return true;
}
