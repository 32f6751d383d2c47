#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_RAWIQCHILDEXTENSION_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_RAWIQCHILDEXTENSION_H_

#include <gloox/stanzaextension.h>

#include <memory>
#include <string>

namespace gloox {
class Tag;
}

namespace qvjingle {

// An iq's child element kept as it is, both ways: a received one as gloox
// parsed it (so our own XML code reads it), one to send as we wrote it.
// One extension type per child (the jingle element, the jingle-info
// query), each with the XPath-like filter gloox matches it by.
//
// Threads: the signalling thread (gloox's parsing and sending).
class RawIqChildExtension : public gloox::StanzaExtension {
 public:
  // Far from gloox's own extension types.
  static constexpr int kJingleType = gloox::ExtUser + 0x5151;
  static constexpr int kJingleInfoType = gloox::ExtUser + 0x5152;
  static constexpr const char* kJingleFilter = "/iq/jingle[@xmlns='urn:xmpp:jingle:1']";
  static constexpr const char* kJingleInfoFilter = "/iq/query[@xmlns='google:jingleinfo']";

  RawIqChildExtension(int type, const std::string& filter, const gloox::Tag* child = nullptr);
  ~RawIqChildExtension() override;

  static RawIqChildExtension* Jingle();
  static RawIqChildExtension* JingleInfo();

  const gloox::Tag* child() const { return child_.get(); }

  const std::string& filterString() const override { return filter_; }
  gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override;
  gloox::Tag* tag() const override;
  gloox::StanzaExtension* clone() const override;

 private:
  const std::string filter_;
  std::unique_ptr<gloox::Tag> child_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_RAWIQCHILDEXTENSION_H_
