#ifndef BASE_XML_XMLPARSEHANDLER_H_
#define BASE_XML_XMLPARSEHANDLER_H_

#include <cstddef>
#include <vector>

#include "base/xml/QName.h"
#include "base/xml/XmlAttr.h"
#include "base/xml/XmlParseContext.h"
#include "base/xml/XmlParseError.h"

namespace buzz {

// Receives a document from XmlParser as it is read. Names arrive resolved
// against their namespaces; attributes in document order, namespace
// declarations not among them; text unescaped, possibly in several pieces.
// Handlers must not throw: the calls come through the C parser.
class XmlParseHandler {
 public:
  virtual ~XmlParseHandler() = default;

  virtual void StartElement(XmlParseContext* context, const QName& name,
                            const std::vector<XmlAttr>& attrs) = 0;
  virtual void EndElement(XmlParseContext* context, const QName& name) = 0;
  virtual void CharacterData(XmlParseContext* context, const char* text, size_t length) = 0;
  // Called once when a parse fails, whatever the cause (including the
  // handler's own RaiseError); nothing else is called after it.
  virtual void Error(XmlParseContext* context, const XmlParseError& error) = 0;
};

}  // namespace buzz

#endif  // BASE_XML_XMLPARSEHANDLER_H_
