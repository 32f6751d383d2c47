#ifndef BASE_XML_XMLPRINTER_H_
#define BASE_XML_XMLPRINTER_H_

#include <ostream>
#include <string>
#include <vector>

namespace buzz {

class XmlElement;
class XmlText;

// Writes an element tree as XML text, byte for byte predictable:
// - no XML declaration and no whitespace of its own;
// - attributes in the element's order, values in double quotes with & < > "
//   escaped, and tab, newline and carriage return as character references so
//   that reading the value back gives it unchanged;
// - text with & < > escaped and carriage return as a reference; `"` is left
//   as it is, which XML content allows;
// - an element without content as `<X a="v"/>`;
// - namespaces declared where needed: an element whose namespace differs from
//   its parent's gets `xmlns="..."` (a root in no namespace gets none); an
//   attribute in a namespace gets a prefix n0, n1, ... declared on the first
//   element that needs it; attributes and elements in the XML namespace are
//   printed with the prefix "xml", which is never declared. Attributes in the
//   xmlns namespace, or called "xmlns", are not printed: declarations are the
//   printer's own business.
// Characters that XML 1.0 cannot carry (see IsValidXmlText) are printed as
// U+FFFD, so the output stays well-formed; callers that must not alter a
// value check it first. Names are printed as given and must be XML names.
class XmlPrinter {
 public:
  static std::string Print(const XmlElement& element);
  static void PrintXml(std::ostream& out, const XmlElement& element);

 private:
  struct PrefixBinding {
    std::string prefix;
    std::string ns;
  };

  explicit XmlPrinter(std::string* out) : out_(out) {}

  void PrintElement(const XmlElement& element, const std::string& parent_default_ns);
  void DeclareAttributePrefixes(const XmlElement& element);
  void PrintAttributes(const XmlElement& element);
  void PrintText(const XmlText& text);
  const std::string* FindPrefix(const std::string& ns) const;
  std::string PrefixFor(const std::string& ns) const;
  void AppendAttribute(const std::string& name, const std::string& value);

  std::string* out_;
  // Prefixes in scope, innermost last. Every generated prefix is new to the
  // document, so no binding is ever shadowed.
  std::vector<PrefixBinding> bindings_;
  int next_prefix_ = 0;
};

}  // namespace buzz

#endif  // BASE_XML_XMLPRINTER_H_
