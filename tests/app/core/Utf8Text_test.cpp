/*
 * Checks Utf8Text::IsValid against a table of well-formed and malformed byte sequences, mostly at
 * the edges of what UTF-8 allows.
 */
#include "app/core/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Text, AcceptsStrictUtf8Only) {
  // The upper limit is tested from both sides: f4 8f bf bf is U+10FFFF and valid, f4 90 80 80
  // would be U+110000 and is not.
  const struct {
    const char* what;
    // A std::string can hold the NUL case, whose length of 3 is given explicitly.
    std::string text;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ASCII", "<qvfunconfig/>", true},
      {"two, three and four bytes", "\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80", true},
      {"the last code point", "\xf4\x8f\xbf\xbf", true},
      {"a NUL is a character", std::string("a\0b", 3), true},
      {"lone continuation byte", "\x80", false},
      {"overlong two bytes", "\xc0\x80", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"lead byte F5", "\xf5\x80\x80\x80", false},
      {"cut short", "ab\xe2\x9c", false},
      {"continuation missing", "\xc3(", false},
      {"Latin-1", "caf\xe9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Text::IsValid(c.text), c.valid) << c.what;
}

}  // namespace
