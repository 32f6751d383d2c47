#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_ICESERVERS_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_ICESERVERS_H_

#include <string>
#include <vector>

namespace cricket {

// A TURN relay that the port allocator obtained: where it is and the
// credentials it handed out (never logged).
struct RelayServer {
  std::string ip;
  int port = 0;
  std::string username;
  std::string password;
  bool operator==(const RelayServer& o) const {
    return ip == o.ip && port == o.port && username == o.username && password == o.password;
  }
};

// What a session's ICE agent is given: the STUN server (the first of the
// list is used), the relays, and the local addresses to gather on (empty:
// every interface libnice finds).
struct IceServers {
  std::string stun_ip;
  int stun_port = 0;
  std::vector<RelayServer> relays;
  std::vector<std::string> local_addresses;
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_ICESERVERS_H_
