#ifndef BASE_XML_XMLTEXT_H_
#define BASE_XML_XMLTEXT_H_

#include <string>

#include "base/xml/XmlChild.h"

namespace buzz {

// A run of character data inside an element, kept unescaped.
class XmlText : public XmlChild {
 public:
  explicit XmlText(const std::string& text) : text_(text) {}
  XmlText(const XmlText& other) = default;

  bool IsText() const override { return true; }

  const std::string& Text() const { return text_; }
  void SetText(const std::string& text) { text_ = text; }
  void AddText(const std::string& text) { text_ += text; }
  void AddText(const char* text, size_t length) { text_.append(text, length); }

 private:
  std::string text_;
};

}  // namespace buzz

#endif  // BASE_XML_XMLTEXT_H_
