#ifndef BASE_XML_XMLBUILDER_H_
#define BASE_XML_XMLBUILDER_H_

#include <memory>
#include <vector>

#include "base/xml/XmlParseHandler.h"

namespace buzz {

class XmlElement;

// A parse handler that builds the element tree of a document.
class XmlBuilder : public XmlParseHandler {
 public:
  XmlBuilder();
  ~XmlBuilder() override;
  XmlBuilder(const XmlBuilder&) = delete;
  XmlBuilder& operator=(const XmlBuilder&) = delete;

  void StartElement(XmlParseContext* context, const QName& name,
                    const std::vector<XmlAttr>& attrs) override;
  void EndElement(XmlParseContext* context, const QName& name) override;
  void CharacterData(XmlParseContext* context, const char* text, size_t length) override;
  void Error(XmlParseContext* context, const XmlParseError& error) override;

  // The document element once its end has been read, handed to the caller;
  // null before that and after an error.
  std::unique_ptr<XmlElement> ReleaseRoot();
  // Drops whatever was built, for a new document.
  void Reset();

 private:
  std::unique_ptr<XmlElement> root_;
  XmlElement* current_ = nullptr;
  bool complete_ = false;
};

}  // namespace buzz

#endif  // BASE_XML_XMLBUILDER_H_
