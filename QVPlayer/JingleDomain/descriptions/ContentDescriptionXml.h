#ifndef QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CONTENTDESCRIPTIONXML_H_
#define QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CONTENTDESCRIPTIONXML_H_

#include <cstdint>
#include <memory>
#include <string>

#include "QVPlayer/JingleDomain/descriptions/MediaContentDescription.h"
#include "QVPlayer/JingleDomain/session/ParseError.h"
#include "QVPlayer/JingleDomain/session/SignalingProtocol.h"

namespace buzz {
class XmlElement;
}

namespace qvjingle {

// The wire form of the content descriptions: one `description` element per
// content, in the Gingle form (protocol 1) or the Jingle form (any other
// protocol). Peers recognise contents by these elements byte for byte.
//
// Threads: pure functions; the session manager calls them on the
// signalling thread.
class ContentDescriptionXml {
 public:
  // The element for `description`, or null with the reason in `error`
  // (Common and Channel Name contents have no element of their own here).
  static std::unique_ptr<buzz::XmlElement> Write(int protocol,
                                                 const MediaContentDescription& description,
                                                 cricket::WriteError* error);
  // The description an element carries, or null with the reason in `error`.
  static std::unique_ptr<MediaContentDescription> Parse(int protocol,
                                                        const buzz::XmlElement& element,
                                                        cricket::ParseError* error);

  // The leading decimal digits of `text` (0 when there are none); false
  // when they do not fit 32 bits.
  static bool ReadSsrc(const std::string& text, uint32_t* ssrc);

 private:
  static std::unique_ptr<MediaContentDescription> ParseGingle(const buzz::XmlElement& element,
                                                              cricket::ParseError* error);
  static std::unique_ptr<MediaContentDescription> ParseJingle(const buzz::XmlElement& element,
                                                              cricket::ParseError* error);
  static bool ReadSsrcChild(const buzz::XmlElement& element, const char* ns,
                            MediaContentDescription* description, cricket::ParseError* error);
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CONTENTDESCRIPTIONXML_H_
