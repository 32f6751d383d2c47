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

// Whether `name`, a name that expat read from a document in any encoding and
// handed over in UTF-8, is also a name in a UTF-8 document. Expat's tables
// for Latin-1 and UTF-16 input count U+00AA, U+00B5 and U+00BA as name
// characters; its UTF-8 tables, like XML itself, do not. Trees are printed in
// UTF-8, so a name holding one would print to text that reads back nowhere.
bool IsNameInUtf8(const std::string& name);

}  // namespace buzz

#endif  // BASE_XML_XMLCHARS_H_
