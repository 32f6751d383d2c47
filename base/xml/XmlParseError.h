#ifndef BASE_XML_XMLPARSEERROR_H_
#define BASE_XML_XMLPARSEERROR_H_

#include <string>

namespace buzz {

// Why a parse failed and where: line and column (both from 1) of the input
// position the parser had reached; 0 when the input was refused unread.
struct XmlParseError {
  std::string message;
  int line = 0;
  int column = 0;
};

}  // namespace buzz

#endif  // BASE_XML_XMLPARSEERROR_H_
