#ifndef BASE_SOCKETADDRESS_H_
#define BASE_SOCKETADDRESS_H_

#include <cstdint>
#include <string>

struct sockaddr_in;

namespace talk_base {

// An IPv4 address and port, or a host name and port that is resolved on
// request. Addresses are kept in host byte order.
class SocketAddress {
 public:
  SocketAddress() = default;
  // A literal "a.b.c.d" is taken as the address; anything else as a host name.
  SocketAddress(const std::string& host, int port);
  SocketAddress(uint32_t ip, int port);

  void Clear();

  void SetIP(uint32_t ip);
  void SetIP(const std::string& host);
  void SetPort(int port);

  uint32_t ip() const { return ip_; }
  uint16_t port() const { return port_; }
  const std::string& hostname() const { return hostname_; }

  std::string IPAsString() const;
  std::string PortAsString() const;
  // "a.b.c.d:port"; an unresolved host name stands in for the address.
  std::string ToString() const;
  // Parses "host:port" or "a.b.c.d:port".
  bool FromString(const std::string& text);

  bool IsAny() const { return ip_ == 0; }
  bool IsLoopbackIP() const { return (ip_ >> 24) == 127; }
  bool IsNil() const { return ip_ == 0 && hostname_.empty() && port_ == 0; }
  bool IsUnresolved() const { return ip_ == 0 && !hostname_.empty(); }

  // Looks the host name up (blocking). Without `force`, a known address is
  // kept. `error` receives the resolver's error, 0 on success.
  bool ResolveIP(bool force = false, int* error = nullptr);

  void ToSockAddr(sockaddr_in* out) const;
  bool FromSockAddr(const sockaddr_in& in);

  bool operator==(const SocketAddress& other) const;
  bool operator!=(const SocketAddress& other) const { return !(*this == other); }
  bool operator<(const SocketAddress& other) const;
  bool EqualIPs(const SocketAddress& other) const { return ip_ == other.ip_; }

  static std::string IPToString(uint32_t ip);
  static bool StringToIP(const std::string& text, uint32_t* ip);
  static uint32_t StringToIP(const std::string& text);

 private:
  std::string hostname_;
  uint32_t ip_ = 0;
  uint16_t port_ = 0;
};

}  // namespace talk_base

#endif  // BASE_SOCKETADDRESS_H_
