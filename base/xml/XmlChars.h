#ifndef BASE_XML_XMLCHARS_H_
#define BASE_XML_XMLCHARS_H_

#include <cstddef>
#include <string>

namespace buzz {

// Whether `text` is UTF-8 made only of characters that an XML 1.0 document
// can carry: tab, newline, carriage return, U+0020-U+D7FF, U+E000-U+FFFD and
// U+10000-U+10FFFF. Other control characters cannot be written at all, not
// even as character references, so callers that must not alter a value
// check it with this before putting it into an element.
bool IsValidXmlText(const std::string& text);

// Byte length of the valid character that starts at `text`, or 0 when the
// bytes there are not one (bad UTF-8 or a character XML 1.0 excludes).
size_t ValidXmlCharLength(const char* text, size_t available);

// `text` with every character that IsValidXmlText refuses, and every byte of
// malformed UTF-8, replaced by U+FFFD, so that what is printed stays
// well-formed.
std::string ReplaceInvalidXmlChars(const std::string& text);

}  // namespace buzz

#endif  // BASE_XML_XMLCHARS_H_
