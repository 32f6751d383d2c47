// Description elements come from the peer inside its session stanzas.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QVPlayer/JingleDomain/descriptions/CallDescriptions.h"
#include "QVPlayer/JingleDomain/descriptions/ContentDescriptionXml.h"
#include "base/xml/XmlElement.h"

// Parses one XML element under a protocol chosen by the first byte and traps if an accepted
// description cannot be written and parsed again, or if a refusal leaves no error text or more
// than 256 bytes of it. Whatever the parser decided, the same element then goes to the offer
// builder, where only a crash or a sanitizer report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte is spent on this choice: 7 gives protocol 1, and the XML starts at the second
  // byte.
  const int protocol = data[0] % 3;
  std::unique_ptr<buzz::XmlElement> element(
      buzz::XmlElement::ForStr(std::string(reinterpret_cast<const char*>(data + 1), size - 1)));
  if (!element) return 0;
  cricket::ParseError error;
  auto description = qvjingle::ContentDescriptionXml::Parse(protocol, *element, &error);
  if (description) {
    // What was read can always be written back, and reads back the same.
    auto written = qvjingle::ContentDescriptionXml::Write(protocol, *description, nullptr);
    if (!written) __builtin_trap();
    std::unique_ptr<buzz::XmlElement> reread(buzz::XmlElement::ForStr(written->Str()));
    if (!reread) __builtin_trap();
    auto back = qvjingle::ContentDescriptionXml::Parse(protocol, *reread, nullptr);
    if (!back || back->type() != description->type()) __builtin_trap();
    // The ssrc has to survive only under PROTOCOL_GINGLE; for the other protocols the type alone
    // is compared.
    if (protocol == cricket::PROTOCOL_GINGLE && back->ssrc() != description->ssrc()) __builtin_trap();
  } else if (error.text.empty() || error.text.size() > 256) {
    __builtin_trap();
  }
  qvjingle::CallDescriptions::CreateOfferFromRequest(*element);
  return 0;
}
