#ifndef BASE_XML_XMLATTR_H_
#define BASE_XML_XMLATTR_H_

#include <string>

#include "base/xml/QName.h"

namespace buzz {

// One attribute: its resolved name and its value as text.
struct XmlAttr {
  QName name;
  std::string value;
};

}  // namespace buzz

#endif  // BASE_XML_XMLATTR_H_
