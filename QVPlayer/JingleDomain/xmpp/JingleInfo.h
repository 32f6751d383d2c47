#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_JINGLEINFO_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_JINGLEINFO_H_

#include <cstddef>
#include <string>
#include <vector>

namespace buzz {
class XmlElement;
}

namespace qvjingle {

// What the XMPP server's jingle-info answer ("google:jingleinfo") says:
// the relay token (a secret: never logged), the relay hosts the port
// allocator asks for a relay, and the STUN servers.
struct JingleInfo {
  struct Server {
    std::string host;
    int port = 0;
    bool operator==(const Server& o) const { return host == o.host && port == o.port; }
  };

  static constexpr size_t kMaxServers = 8;
  static constexpr size_t kMaxHostBytes = 253;
  static constexpr size_t kMaxTokenBytes = 1024;

  std::string relay_token;
  std::vector<std::string> relay_hosts;
  std::vector<Server> stun_servers;

  // Reads a `query` element in "google:jingleinfo". Servers whose host or
  // port is not sound are left out; a token that is too long or not
  // printable is dropped. False when the element is not such a query.
  static bool Parse(const buzz::XmlElement& query, JingleInfo* info);
  // A host name or address that can be used as it is.
  static bool IsSoundHost(const std::string& host);
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_JINGLEINFO_H_
