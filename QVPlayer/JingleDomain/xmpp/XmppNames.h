#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_XMPPNAMES_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_XMPPNAMES_H_

#include <cstddef>

namespace qvjingle {

// Element names and namespaces of the presence stanza.
constexpr const char* kPresence = "presence";
constexpr const char* kNsClient = "jabber:client";
constexpr const char* kNsCaps = "http://jabber.org/protocol/caps";
constexpr const char* kNsNick = "http://jabber.org/protocol/nick";
constexpr const char* kNsDelay = "jabber:x:delay";
// The resource of this system's clients; peers' resources begin with it.
constexpr const char* kPeerResource = "peermedia";
// The longest JID text that received stanzas may hand to the XMPP library's
// JID parser. The library prepares each part in a buffer of 1023 bytes and
// reads past it when a part has exactly 1023 (the most a part may have), so
// longer texts are refused before it sees them; no client's JID is that long.
constexpr size_t kMaxLibraryJidBytes = 1022;

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_XMPPNAMES_H_
