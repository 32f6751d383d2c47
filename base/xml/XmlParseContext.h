#ifndef BASE_XML_XMLPARSECONTEXT_H_
#define BASE_XML_XMLPARSECONTEXT_H_

#include <string>

namespace buzz {

// What a parse handler may ask of the parser that calls it.
class XmlParseContext {
 public:
  virtual ~XmlParseContext() = default;

  // Ends the parse as failed: no more callbacks follow and the running Parse
  // returns false with `message` as its error. For handlers that find the
  // document well-formed but not what they expect.
  virtual void RaiseError(const std::string& message) = 0;
  // The input position reached (from 1), for the handler's own messages.
  virtual int CurrentLine() const = 0;
  virtual int CurrentColumn() const = 0;
};

}  // namespace buzz

#endif  // BASE_XML_XMLPARSECONTEXT_H_
