/*
 * Converts XML between two element types: one direction walks the tree recursively, the other
 * serialises the tag and parses the text again.
 */
#include "QVPlayer/JingleDomain/xmpp/GlooxXml.h"

#include <gloox/tag.h>

#include <string>

#include "base/xml/XmlElement.h"
#include "base/xml/XmlText.h"

namespace qvjingle {

gloox::Tag* GlooxXml::ToTag(const buzz::XmlElement& element) { return ToTag(element, ""); }

gloox::Tag* GlooxXml::ToTag(const buzz::XmlElement& element, const std::string& parent_ns) {
  auto* tag = new gloox::Tag(element.Name().LocalPart());
  const std::string& ns = element.Name().Namespace();
  // A namespace is declared only where it differs from the parent's, so a child sharing its
  // parent's gets no xmlns. The public overload passes an empty parent namespace, which makes a
  // namespaced root declare its own.
  if (ns != parent_ns && !ns.empty()) tag->setXmlns(ns);
  for (const buzz::XmlAttr& attr : element.Attrs()) {
    if (attr.name.HasNamespace()) continue;  // none of ours carries one
    tag->addAttribute(attr.name.LocalPart(), attr.value);
  }
  for (const buzz::XmlChild* child = element.FirstChild(); child; child = child->NextChild()) {
    if (child->IsText()) {
      tag->addCData(static_cast<const buzz::XmlText*>(child)->Text());
    } else {
      tag->addChild(ToTag(*static_cast<const buzz::XmlElement*>(child), ns));
    }
  }
  return tag;
}

std::unique_ptr<buzz::XmlElement> GlooxXml::FromTag(const gloox::Tag& tag) {
  return std::unique_ptr<buzz::XmlElement>(buzz::XmlElement::ForStr(tag.xml()));
}

}  // namespace qvjingle
