/*
 * Turns parse events into a tree: current_ points at the innermost open element, and root_ owns
 * everything beneath it. A start descends, an end climbs to the parent, and climbing past the root
 * marks the document complete, which is what ReleaseRoot waits for.
 */
#include "base/xml/XmlBuilder.h"

#include "base/xml/XmlElement.h"

namespace buzz {

XmlBuilder::XmlBuilder() = default;

XmlBuilder::~XmlBuilder() = default;

void XmlBuilder::StartElement(XmlParseContext*, const QName& name,
                              const std::vector<XmlAttr>& attrs) {
  auto element = std::make_unique<XmlElement>(name);
  for (const XmlAttr& attr : attrs) {
    element->SetAttr(attr.name, attr.value);
  }
  // Kept as a raw pointer because ownership moves to root_ or to the parent before current_ is
  // updated.
  XmlElement* started = element.get();
  if (current_ == nullptr) {
    root_ = std::move(element);
    complete_ = false;
  } else {
    current_->AddElement(element.release());
  }
  current_ = started;
}

void XmlBuilder::EndElement(XmlParseContext*, const QName&) {
  if (current_ == nullptr) {
    return;
  }
  current_ = current_->Parent();
  complete_ = current_ == nullptr;
}

void XmlBuilder::CharacterData(XmlParseContext*, const char* text, size_t length) {
  if (current_ != nullptr) {
    current_->AddText(text, length);
  }
}

void XmlBuilder::Error(XmlParseContext*, const XmlParseError&) { Reset(); }

std::unique_ptr<XmlElement> XmlBuilder::ReleaseRoot() {
  if (!complete_) {
    return nullptr;
  }
  complete_ = false;
  return std::move(root_);
}

void XmlBuilder::Reset() {
  root_.reset();
  current_ = nullptr;
  complete_ = false;
}

}  // namespace buzz
