#ifndef BASE_XML_XMLCONSTANTS_H_
#define BASE_XML_XMLCONSTANTS_H_

#include <cstddef>

namespace buzz {

// The namespace that the prefix "xml" is bound to in every document.
inline constexpr char kNsXml[] = "http://www.w3.org/XML/1998/namespace";
// The namespace of namespace declarations themselves.
inline constexpr char kNsXmlns[] = "http://www.w3.org/2000/xmlns/";

// Documents we read are small messages; anything bigger is refused unread.
inline constexpr size_t kDefaultMaxXmlInputBytes = 1024 * 1024;
// The tree is built, copied, printed and destroyed recursively, so the
// nesting of what we read is bounded well below what the stack can take.
inline constexpr size_t kDefaultMaxXmlDepth = 256;

}  // namespace buzz

#endif  // BASE_XML_XMLCONSTANTS_H_
