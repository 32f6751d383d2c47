/*
 * Downcasts that rest on IsText alone: a node that is not text is taken to be an XmlElement, so a
 * third kind would be miscast.
 */
#include "base/xml/XmlChild.h"

#include "base/xml/XmlElement.h"
#include "base/xml/XmlText.h"

namespace buzz {

XmlText* XmlChild::AsText() {
  return IsText() ? static_cast<XmlText*>(this) : nullptr;
}

const XmlText* XmlChild::AsText() const {
  return IsText() ? static_cast<const XmlText*>(this) : nullptr;
}

XmlElement* XmlChild::AsElement() {
  return IsText() ? nullptr : static_cast<XmlElement*>(this);
}

const XmlElement* XmlChild::AsElement() const {
  return IsText() ? nullptr : static_cast<const XmlElement*>(this);
}

}  // namespace buzz
