/*
 * Wraps one child element of an iq as a gloox stanza extension, deep-copying tags on the way in
 * and out. The factories make childless prototypes to register; gloox calls newInstance on them
 * for a matching element, and that copy is what child() exposes.
 */
#include "QVPlayer/JingleDomain/xmpp/RawIqChildExtension.h"

#include <gloox/tag.h>

namespace qvjingle {

RawIqChildExtension::RawIqChildExtension(int type, const std::string& filter,
                                         const gloox::Tag* child)
    : gloox::StanzaExtension(type), filter_(filter), child_(child ? child->clone() : nullptr) {}

RawIqChildExtension::~RawIqChildExtension() = default;

RawIqChildExtension* RawIqChildExtension::Jingle() {
  return new RawIqChildExtension(kJingleType, kJingleFilter);
}

RawIqChildExtension* RawIqChildExtension::JingleInfo() {
  return new RawIqChildExtension(kJingleInfoType, kJingleInfoFilter);
}

gloox::StanzaExtension* RawIqChildExtension::newInstance(const gloox::Tag* tag) const {
  return new RawIqChildExtension(extensionType(), filter_, tag);
}

// Returns a fresh clone, since gloox takes ownership of the tag; null for a prototype.
gloox::Tag* RawIqChildExtension::tag() const { return child_ ? child_->clone() : nullptr; }

gloox::StanzaExtension* RawIqChildExtension::clone() const {
  return new RawIqChildExtension(extensionType(), filter_, child_.get());
}

}  // namespace qvjingle
