#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_XMPPNAMES_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_XMPPNAMES_H_

namespace qvjingle {

// Element names and namespaces of the presence stanza.
constexpr const char* kPresence = "presence";
constexpr const char* kNsClient = "jabber:client";
constexpr const char* kNsCaps = "http://jabber.org/protocol/caps";
constexpr const char* kNsNick = "http://jabber.org/protocol/nick";
constexpr const char* kNsDelay = "jabber:x:delay";
// The resource of this system's clients; peers' resources begin with it.
constexpr const char* kPeerResource = "peermedia";

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_XMPPNAMES_H_
