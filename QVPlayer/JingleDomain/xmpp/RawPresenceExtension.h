#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_RAWPRESENCEEXTENSION_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_RAWPRESENCEEXTENSION_H_

#include <gloox/stanzaextension.h>

#include <memory>
#include <string>

namespace gloox {
class Tag;
}

// Keeps a copy of a whole received presence stanza on gloox's Presence, so
// that the presence tasks read the stanza as it came (gloox's Presence keeps
// only what its own extensions know). Never serialised: tag() is null.
//
// Threads: the signalling thread (gloox's parsing).
class RawPresenceExtension : public gloox::StanzaExtension {
 public:
  // Far from gloox's own extension types.
  static constexpr int kType = gloox::ExtUser + 0x5150;

  RawPresenceExtension();
  explicit RawPresenceExtension(const gloox::Tag* stanza);
  ~RawPresenceExtension() override;

  const gloox::Tag* stanza() const { return stanza_.get(); }

  const std::string& filterString() const override;
  gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override;
  gloox::Tag* tag() const override { return nullptr; }
  gloox::StanzaExtension* clone() const override;

 private:
  std::unique_ptr<gloox::Tag> stanza_;
};

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_RAWPRESENCEEXTENSION_H_
