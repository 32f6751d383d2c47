#ifndef BASE_XML_XMLCHILD_H_
#define BASE_XML_XMLCHILD_H_

namespace buzz {

class XmlElement;
class XmlText;

// A node of an element's content: an element or a run of text. Siblings are
// linked in document order; the parent element owns its children.
class XmlChild {
 public:
  virtual ~XmlChild() = default;
  XmlChild& operator=(const XmlChild&) = delete;

  virtual bool IsText() const = 0;
  XmlText* AsText();
  const XmlText* AsText() const;
  XmlElement* AsElement();
  const XmlElement* AsElement() const;

  XmlChild* NextChild() { return next_; }
  const XmlChild* NextChild() const { return next_; }
  XmlElement* Parent() { return parent_; }
  const XmlElement* Parent() const { return parent_; }

 protected:
  XmlChild() = default;
  // A copy starts outside any tree.
  XmlChild(const XmlChild&) {}

 private:
  friend class XmlElement;
  XmlChild* next_ = nullptr;
  XmlElement* parent_ = nullptr;
};

}  // namespace buzz

#endif  // BASE_XML_XMLCHILD_H_
