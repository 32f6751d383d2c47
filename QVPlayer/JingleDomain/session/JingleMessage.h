#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_JINGLEMESSAGE_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_JINGLEMESSAGE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/xml/XmlElement.h"

namespace cricket {

// One ICE candidate as XEP-0176 carries it.
struct IceCandidate {
  std::string foundation;
  int component = 1;
  std::string protocol = "udp";
  uint32_t priority = 0;
  std::string ip;
  int port = 0;
  std::string type = "host";  // host, srflx, prflx or relay
  std::string rel_addr;       // only for srflx, prflx and relay
  int rel_port = 0;
  int generation = 0;
  std::string id;
  int network = 0;

  bool operator==(const IceCandidate& o) const {
    return foundation == o.foundation && component == o.component && protocol == o.protocol &&
           priority == o.priority && ip == o.ip && port == o.port && type == o.type &&
           rel_addr == o.rel_addr && rel_port == o.rel_port && generation == o.generation &&
           id == o.id && network == o.network;
  }
};

// A content's ICE-UDP transport: credentials (empty when not given) and
// candidates.
struct IceTransportInfo {
  std::string ufrag;
  std::string pwd;
  std::vector<IceCandidate> candidates;
};

// One content of a Jingle action. The description is the peer's element
// as it came (null when there was none).
struct JingleContent {
  std::string name;
  std::string creator = "initiator";
  std::shared_ptr<const buzz::XmlElement> description;
  bool has_transport = false;
  IceTransportInfo transport;
};

// One XEP-0166 action: the `jingle` element of a set iq.
struct JingleMessage {
  std::string action;
  std::string sid;
  std::string initiator;
  std::string responder;
  std::vector<JingleContent> contents;
  // session-terminate: the condition element's name and the reason text.
  std::string reason;
  std::string reason_text;
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_JINGLEMESSAGE_H_
