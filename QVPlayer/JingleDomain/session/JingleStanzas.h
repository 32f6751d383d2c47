#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_JINGLESTANZAS_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_JINGLESTANZAS_H_

#include <cstddef>
#include <memory>
#include <string>

#include "QVPlayer/JingleDomain/session/JingleMessage.h"

namespace buzz {
class XmlElement;
}

namespace cricket {

inline constexpr char kNsJingle[] = "urn:xmpp:jingle:1";
inline constexpr char kNsJingleErrors[] = "urn:xmpp:jingle:errors:1";
inline constexpr char kNsIceUdp[] = "urn:xmpp:jingle:transports:ice-udp:1";
inline constexpr char kNsStanzas[] = "urn:ietf:params:xml:ns:xmpp-stanzas";
inline constexpr char kNsClient[] = "jabber:client";

inline constexpr char kActionInitiate[] = "session-initiate";
inline constexpr char kActionAccept[] = "session-accept";
inline constexpr char kActionTerminate[] = "session-terminate";
inline constexpr char kActionTransportInfo[] = "transport-info";

// The `jingle` element of XEP-0166 and its ICE-UDP transports (XEP-0176),
// read from and written for the XMPP stream. The reader takes only what
// the actions above need and bounds everything it keeps: counts, text
// lengths, numbers and addresses.
//
// Threads: pure functions (the signalling thread calls them).
class JingleStanzas {
 public:
  static constexpr size_t kMaxContents = 16;
  static constexpr size_t kMaxCandidates = 32;
  static constexpr size_t kMaxNameBytes = 64;     // content names, creators, foundations, ids
  static constexpr size_t kMaxJidBytes = 3071;    // RFC 7622: three parts of 1023
  static constexpr size_t kMaxSidBytes = 128;
  static constexpr size_t kMaxCredentialBytes = 256;
  static constexpr size_t kMaxReasonTextBytes = 1024;

  // Reads a `jingle` element; false with the reason in `error`.
  static bool Parse(const buzz::XmlElement& jingle, JingleMessage* message, std::string* error);
  // The `jingle` element of `message`.
  static std::unique_ptr<buzz::XmlElement> Write(const JingleMessage& message);
  // A set iq to `to` with id `id` around `jingle`.
  static std::unique_ptr<buzz::XmlElement> WrapInIq(const std::string& to, const std::string& id,
                                                    std::unique_ptr<buzz::XmlElement> jingle);

 private:
  static bool ParseContent(const buzz::XmlElement& element, JingleContent* content,
                           std::string* error);
  static bool ParseTransport(const buzz::XmlElement& element, IceTransportInfo* transport,
                             std::string* error);
  static bool ParseCandidate(const buzz::XmlElement& element, IceCandidate* candidate,
                             std::string* error);
  static void ParseReason(const buzz::XmlElement& element, JingleMessage* message);
  static buzz::XmlElement* WriteCandidate(const IceCandidate& candidate);
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_JINGLESTANZAS_H_
