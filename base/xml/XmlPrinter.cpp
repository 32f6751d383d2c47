/*
 * Turns an element tree into one string by walking it depth first. One XmlPrinter serves one Print
 * call and carries the output, the stack of attribute prefixes in scope and the counter that names
 * new ones. The default namespace instead travels down as a parameter, so that an element can
 * compare its own with its parent's. Attribute values and text share the same escaping, with a
 * flag where their rules differ.
 */
#include "base/xml/XmlPrinter.h"

#include "base/xml/XmlChars.h"
#include "base/xml/XmlConstants.h"
#include "base/xml/XmlElement.h"
#include "base/xml/XmlText.h"

namespace buzz {
namespace {

// Declarations are generated, so attributes that would declare are dropped.
bool IsDeclaration(const QName& name) {
  return name.Namespace() == kNsXmlns || (!name.HasNamespace() && name.LocalPart() == "xmlns");
}

// The default namespace does not apply to attributes, so a namespaced attribute needs a prefix
// even when its element is in the same namespace.
bool NeedsPrefix(const QName& name) {
  return name.HasNamespace() && name.Namespace() != kNsXml;
}

// Going byte by byte does not break UTF-8: the bytes of a multi-byte character are all above 0x7F
// and match no case here.
void AppendEscapedValid(std::string* out, const std::string& text, bool in_attribute) {
  for (const char c : text) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      // Escaping each > also keeps the sequence ]]> out of text, where XML forbids it.
      case '>': *out += "&gt;"; break;
      // A literal CR would be read back as a newline.
      case '\r': *out += "&#13;"; break;
      case '"':
        *out += in_attribute ? "&quot;" : "\"";
        break;
      // Attribute values are normalised on reading: tab and newline would
      // come back as blanks.
      case '\t':
        *out += in_attribute ? "&#9;" : "\t";
        break;
      case '\n':
        *out += in_attribute ? "&#10;" : "\n";
        break;
      default: *out += c; break;
    }
  }
}

void AppendEscaped(std::string* out, const std::string& text, bool in_attribute) {
  if (IsValidXmlText(text)) {
    AppendEscapedValid(out, text, in_attribute);
  } else {
    AppendEscapedValid(out, ReplaceInvalidXmlChars(text), in_attribute);
  }
}

}  // namespace

std::string XmlPrinter::Print(const XmlElement& element) {
  std::string out;
  XmlPrinter printer(&out);
  printer.PrintElement(element, std::string());
  return out;
}

void XmlPrinter::PrintXml(std::ostream& out, const XmlElement& element) {
  out << Print(element);
}

void XmlPrinter::PrintElement(const XmlElement& element, const std::string& parent_default_ns) {
  const size_t outer_bindings = bindings_.size();
  // The XML namespace is bound to "xml" and may not be declared, not even as
  // the default: its elements keep the prefix, and the default stays.
  const bool in_xml_ns = element.Name().Namespace() == kNsXml;
  const std::string& default_ns = in_xml_ns ? parent_default_ns : element.Name().Namespace();
  const std::string tag =
      in_xml_ns ? "xml:" + element.Name().LocalPart() : element.Name().LocalPart();
  *out_ += '<';
  *out_ += tag;
  // An empty namespace is compared like any other: a child in no namespace under a parent in urn:a
  // gets an empty xmlns, which undoes the inherited default.
  if (default_ns != parent_default_ns) {
    AppendAttribute("xmlns", default_ns);
  }
  // Has to come before PrintAttributes, which looks up the prefixes bound here.
  DeclareAttributePrefixes(element);
  PrintAttributes(element);
  if (element.FirstChild() == nullptr) {
    *out_ += "/>";
  } else {
    *out_ += '>';
    for (const XmlChild* child = element.FirstChild(); child != nullptr;
         child = child->NextChild()) {
      if (child->IsText()) {
        PrintText(*child->AsText());
      } else {
        PrintElement(*child->AsElement(), default_ns);
      }
    }
    *out_ += "</";
    *out_ += tag;
    *out_ += '>';
  }
  // Prefixes declared here end with the element, but next_prefix_ keeps counting: of two siblings
  // with an attribute in the same new namespace, the first declares n0 and the second n1.
  bindings_.resize(outer_bindings);
}

void XmlPrinter::DeclareAttributePrefixes(const XmlElement& element) {
  for (const XmlAttr& attr : element.Attrs()) {
    if (IsDeclaration(attr.name) || !NeedsPrefix(attr.name) ||
        FindPrefix(attr.name.Namespace()) != nullptr) {
      continue;
    }
    PrefixBinding binding{"n" + std::to_string(next_prefix_++), attr.name.Namespace()};
    AppendAttribute("xmlns:" + binding.prefix, binding.ns);
    // Bound at once, so that a second attribute of this element in the same namespace finds the
    // prefix and declares nothing.
    bindings_.push_back(binding);
  }
}

void XmlPrinter::PrintAttributes(const XmlElement& element) {
  for (const XmlAttr& attr : element.Attrs()) {
    if (IsDeclaration(attr.name)) {
      continue;
    }
    if (!attr.name.HasNamespace()) {
      AppendAttribute(attr.name.LocalPart(), attr.value);
    } else {
      AppendAttribute(PrefixFor(attr.name.Namespace()) + ":" + attr.name.LocalPart(),
                      attr.value);
    }
  }
}

void XmlPrinter::PrintText(const XmlText& text) { AppendEscaped(out_, text.Text(), false); }

const std::string* XmlPrinter::FindPrefix(const std::string& ns) const {
  for (auto binding = bindings_.rbegin(); binding != bindings_.rend(); ++binding) {
    if (binding->ns == ns) {
      return &binding->prefix;
    }
  }
  return nullptr;
}

std::string XmlPrinter::PrefixFor(const std::string& ns) const {
  if (ns == kNsXml) {
    return "xml";
  }
  const std::string* prefix = FindPrefix(ns);
  return prefix != nullptr ? *prefix : std::string();
}

void XmlPrinter::AppendAttribute(const std::string& name, const std::string& value) {
  *out_ += ' ';
  *out_ += name;
  *out_ += "=\"";
  AppendEscaped(out_, value, true);
  *out_ += '"';
}

}  // namespace buzz
