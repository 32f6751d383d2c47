/*
 * Clones a whole presence stanza into an extension that travels with the parsed Presence. The
 * default-constructed object holds no stanza and is the prototype whose newInstance makes the
 * filled ones.
 */
#include "QVPlayer/JingleDomain/xmpp/RawPresenceExtension.h"

#include <gloox/tag.h>

RawPresenceExtension::RawPresenceExtension() : gloox::StanzaExtension(kType) {}

RawPresenceExtension::RawPresenceExtension(const gloox::Tag* stanza)
    : gloox::StanzaExtension(kType), stanza_(stanza ? stanza->clone() : nullptr) {}

RawPresenceExtension::~RawPresenceExtension() = default;

// The stanza itself matches: the extension is made from the whole presence.
const std::string& RawPresenceExtension::filterString() const {
  // Static because the returned reference must outlive the call.
  static const std::string kWholePresence = "/presence";
  return kWholePresence;
}

gloox::StanzaExtension* RawPresenceExtension::newInstance(const gloox::Tag* tag) const {
  return new RawPresenceExtension(tag);
}

gloox::StanzaExtension* RawPresenceExtension::clone() const { return new RawPresenceExtension(stanza_.get()); }
