/*
 * Keeps an element's content as a singly linked list threaded through the children's own next_
 * pointers, with parent_ naming the owner. Changes to the list go through Append, Unlink and
 * ClearChildren, which keep those pointers and both ends in step. Lookups filter the list by kind
 * and name, while printing is handed to XmlPrinter and parsing to an XmlParser that feeds an
 * XmlBuilder.
 */
#include "base/xml/XmlElement.h"

#include <algorithm>
#include <memory>

#include "base/xml/XmlBuilder.h"
#include "base/xml/XmlParser.h"
#include "base/xml/XmlPrinter.h"
#include "base/xml/XmlText.h"

namespace buzz {
namespace {

// Gives Attr something that outlives the call to refer to when an attribute is absent.
const std::string& EmptyString() {
  static const std::string empty;
  return empty;
}

// The given node is itself a candidate, so callers wanting a later sibling pass NextChild().
const XmlElement* NextElementFrom(const XmlChild* child) {
  for (; child != nullptr; child = child->NextChild()) {
    if (!child->IsText()) {
      return child->AsElement();
    }
  }
  return nullptr;
}

const XmlElement* NextNamedFrom(const XmlElement* element, const QName& name) {
  for (; element != nullptr; element = element->NextElement()) {
    if (element->Name() == name) {
      return element;
    }
  }
  return nullptr;
}

}  // namespace

XmlElement::XmlElement(const QName& name) : name_(name) {}

XmlElement::XmlElement(const XmlElement& other)
    : XmlChild(other), name_(other.name_), attrs_(other.attrs_) {
  // Fresh copies have no parent, so they go straight to Append, which also keeps neighbouring text
  // runs as separate as in the source. Each level of nesting is another constructor call on the
  // stack.
  for (const XmlChild* child = other.FirstChild(); child != nullptr;
       child = child->NextChild()) {
    if (child->IsText()) {
      Append(new XmlText(*child->AsText()));
    } else {
      Append(new XmlElement(*child->AsElement()));
    }
  }
}

XmlElement::~XmlElement() { ClearChildren(); }

const std::string& XmlElement::Attr(const QName& name) const {
  for (const XmlAttr& attr : attrs_) {
    if (attr.name == name) {
      return attr.value;
    }
  }
  return EmptyString();
}

bool XmlElement::HasAttr(const QName& name) const {
  return std::any_of(attrs_.begin(), attrs_.end(),
                     [&name](const XmlAttr& attr) { return attr.name == name; });
}

void XmlElement::SetAttr(const QName& name, const std::string& value) {
  for (XmlAttr& attr : attrs_) {
    if (attr.name == name) {
      attr.value = value;
      return;
    }
  }
  attrs_.push_back(XmlAttr{name, value});
}

void XmlElement::ClearAttr(const QName& name) {
  attrs_.erase(std::remove_if(attrs_.begin(), attrs_.end(),
                              [&name](const XmlAttr& attr) { return attr.name == name; }),
               attrs_.end());
}

const XmlElement* XmlElement::FirstElement() const { return NextElementFrom(first_child_); }

XmlElement* XmlElement::FirstElement() {
  return const_cast<XmlElement*>(static_cast<const XmlElement*>(this)->FirstElement());
}

const XmlElement* XmlElement::NextElement() const { return NextElementFrom(NextChild()); }

XmlElement* XmlElement::NextElement() {
  return const_cast<XmlElement*>(static_cast<const XmlElement*>(this)->NextElement());
}

const XmlElement* XmlElement::FirstNamed(const QName& name) const {
  return NextNamedFrom(FirstElement(), name);
}

XmlElement* XmlElement::FirstNamed(const QName& name) {
  return const_cast<XmlElement*>(static_cast<const XmlElement*>(this)->FirstNamed(name));
}

const XmlElement* XmlElement::NextNamed(const QName& name) const {
  return NextNamedFrom(NextElement(), name);
}

XmlElement* XmlElement::NextNamed(const QName& name) {
  return const_cast<XmlElement*>(static_cast<const XmlElement*>(this)->NextNamed(name));
}

void XmlElement::AddElement(XmlElement* child) {
  if (child == nullptr) {
    return;
  }
  // Append overwrites parent_ and next_, so the old list must let go first. Re-adding a child of
  // this same element moves it to the end: a, b, c becomes b, c, a after adding a.
  if (child->parent_ != nullptr) {
    child->parent_->Unlink(child);
  }
  Append(child);
}

void XmlElement::AddText(const std::string& text) { AddText(text.data(), text.size()); }

void XmlElement::AddText(const char* text, size_t length) {
  if (length == 0) {
    return;
  }
  // "ab" followed by "cd" leaves one run "abcd"; with an element between them they stay two.
  if (last_child_ != nullptr && last_child_->IsText()) {
    last_child_->AsText()->AddText(text, length);
    return;
  }
  Append(new XmlText(std::string(text, length)));
}

void XmlElement::SetBodyText(const std::string& text) {
  ClearChildren();
  AddText(text);
}

std::string XmlElement::BodyText() const {
  std::string text;
  for (const XmlChild* child = first_child_; child != nullptr; child = child->NextChild()) {
    if (child->IsText()) {
      text += child->AsText()->Text();
    }
  }
  return text;
}

std::string XmlElement::TextNamed(const QName& name) const {
  const XmlElement* element = FirstNamed(name);
  return element != nullptr ? element->BodyText() : std::string();
}

void XmlElement::RemoveChild(XmlChild* child) {
  // A matching parent_ proves membership, which Unlink needs; a node from another element is left
  // untouched, not deleted.
  if (child == nullptr || child->parent_ != this) {
    return;
  }
  Unlink(child);
  delete child;
}

void XmlElement::ClearChildren() {
  // The element already looks empty while its children are being destroyed. Each next_ is read
  // before the delete that would take it away.
  XmlChild* child = first_child_;
  first_child_ = nullptr;
  last_child_ = nullptr;
  while (child != nullptr) {
    XmlChild* next = child->next_;
    delete child;
    child = next;
  }
}

std::string XmlElement::Str() const { return XmlPrinter::Print(*this); }

XmlElement* XmlElement::ForStr(const std::string& text) {
  XmlBuilder builder;
  XmlParser parser(&builder);
  if (!parser.Parse(text.data(), text.size(), true)) {
    return nullptr;
  }
  return builder.ReleaseRoot().release();
}

XmlChild* XmlElement::FindChildBefore(const XmlChild* child) const {
  XmlChild* before = nullptr;
  // Stops only on reaching child, so child must be in this list; the cost grows with its position.
  // Null means child comes first.
  for (XmlChild* current = first_child_; current != child; current = current->next_) {
    before = current;
  }
  return before;
}

void XmlElement::Append(XmlChild* child) {
  child->parent_ = this;
  child->next_ = nullptr;
  if (last_child_ == nullptr) {
    first_child_ = child;
  } else {
    last_child_->next_ = child;
  }
  last_child_ = child;
}

// Leaves ownership with the caller. With a, b, c, unlinking c sets b's next_ to null and
// last_child_ to b; unlinking a sole child leaves both ends null.
void XmlElement::Unlink(XmlChild* child) {
  XmlChild* before = FindChildBefore(child);
  if (before == nullptr) {
    first_child_ = child->next_;
  } else {
    before->next_ = child->next_;
  }
  if (last_child_ == child) {
    last_child_ = before;
  }
  child->next_ = nullptr;
  child->parent_ = nullptr;
}

}  // namespace buzz
