#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_GLOOXXML_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_GLOOXXML_H_

#include <memory>

namespace buzz {
class XmlElement;
}
namespace gloox {
class Tag;
}

namespace qvjingle {

// Between gloox's tags (the XMPP stream) and our XML elements (the
// session layer): names, namespaces, attributes in order, text and
// children.
//
// Threads: pure functions.
class GlooxXml {
 public:
  // The caller owns the tag.
  static gloox::Tag* ToTag(const buzz::XmlElement& element);
  // Null when gloox's tag does not read back as XML within our parser's
  // bounds.
  static std::unique_ptr<buzz::XmlElement> FromTag(const gloox::Tag& tag);

 private:
  static gloox::Tag* ToTag(const buzz::XmlElement& element, const std::string& parent_ns);
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_GLOOXXML_H_
