#ifndef BASE_XML_XMLELEMENT_H_
#define BASE_XML_XMLELEMENT_H_

#include <string>
#include <vector>

#include "base/xml/QName.h"
#include "base/xml/XmlAttr.h"
#include "base/xml/XmlChild.h"

namespace buzz {

class XmlText;

// An XML element: a resolved name, attributes in the order they were first
// set, and content (elements and text runs) in document order. The element
// owns its children; an element that is a child is owned by its parent.
class XmlElement : public XmlChild {
 public:
  explicit XmlElement(const QName& name);
  // Deep copy of name, attributes and content; the copy has no parent.
  XmlElement(const XmlElement& other);
  XmlElement& operator=(const XmlElement&) = delete;
  ~XmlElement() override;

  bool IsText() const override { return false; }

  const QName& Name() const { return name_; }
  void SetName(const QName& name) { name_ = name; }

  // Attributes. Setting an existing attribute replaces its value in place,
  // so the order of first setting is the printed order.
  const std::string& Attr(const QName& name) const;  // "" when absent
  bool HasAttr(const QName& name) const;
  void SetAttr(const QName& name, const std::string& value);
  void ClearAttr(const QName& name);
  const std::vector<XmlAttr>& Attrs() const { return attrs_; }

  // Content, in document order.
  XmlChild* FirstChild() { return first_child_; }
  const XmlChild* FirstChild() const { return first_child_; }
  XmlChild* LastChild() { return last_child_; }
  const XmlChild* LastChild() const { return last_child_; }
  XmlElement* FirstElement();
  const XmlElement* FirstElement() const;
  // The next sibling that is an element; null at the end.
  XmlElement* NextElement();
  const XmlElement* NextElement() const;
  // The first child element called `name`, and the next sibling so called.
  XmlElement* FirstNamed(const QName& name);
  const XmlElement* FirstNamed(const QName& name) const;
  XmlElement* NextNamed(const QName& name);
  const XmlElement* NextNamed(const QName& name) const;

  // Appends `child` and takes ownership of it. A child that is in another
  // tree is taken out of it first. Adding an element to its own subtree is
  // not allowed. Null is ignored.
  void AddElement(XmlElement* child);
  // Appends text; text that follows a text run extends that run.
  void AddText(const std::string& text);
  void AddText(const char* text, size_t length);
  // Replaces the whole content with one text run (none for "").
  void SetBodyText(const std::string& text);
  // The direct text runs joined; text inside child elements is not included.
  std::string BodyText() const;
  // BodyText() of FirstNamed(name); "" when there is none.
  std::string TextNamed(const QName& name) const;
  // Removes `child` from the content and destroys it.
  void RemoveChild(XmlChild* child);
  void ClearChildren();

  // The printed form (see XmlPrinter).
  std::string Str() const;
  // Parses one element from `text`; null when the text is not a well-formed
  // document within the parser's default limits. The caller owns the result.
  static XmlElement* ForStr(const std::string& text);

 private:
  XmlChild* FindChildBefore(const XmlChild* child) const;
  void Append(XmlChild* child);
  void Unlink(XmlChild* child);

  QName name_;
  std::vector<XmlAttr> attrs_;
  XmlChild* first_child_ = nullptr;
  XmlChild* last_child_ = nullptr;
};

}  // namespace buzz

#endif  // BASE_XML_XMLELEMENT_H_
