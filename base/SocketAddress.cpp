/*
 * Holds an IPv4 address in host byte order with a port and an optional host name, and converts it
 * to and from text and sockaddr_in. Setting a host tries it as a dotted literal first; a name
 * leaves the address at 0, which marks it as unresolved until ResolveIP fills it in. Byte order is
 * swapped only where values cross into or out of the system's structures.
 */
#include "base/SocketAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <tuple>

namespace talk_base {

SocketAddress::SocketAddress(const std::string& host, int port) {
  SetIP(host);
  SetPort(port);
}

SocketAddress::SocketAddress(uint32_t ip, int port) : ip_(ip) { SetPort(port); }

void SocketAddress::Clear() {
  hostname_.clear();
  ip_ = 0;
  port_ = 0;
}

void SocketAddress::SetIP(uint32_t ip) {
  hostname_.clear();
  ip_ = ip;
}

void SocketAddress::SetIP(const std::string& host) {
  hostname_ = host;
  // StringToIP leaves its output alone on failure, so the previous address has to be cleared here
  // or it would pass for the new host's.
  if (!StringToIP(host, &ip_)) ip_ = 0;
}

void SocketAddress::SetPort(int port) { port_ = static_cast<uint16_t>(port); }

std::string SocketAddress::IPAsString() const { return IPToString(ip_); }

std::string SocketAddress::PortAsString() const { return std::to_string(port_); }

std::string SocketAddress::ToString() const {
  const std::string host = IsUnresolved() ? hostname_ : IPAsString();
  return host + ":" + PortAsString();
}

bool SocketAddress::FromString(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string port_text = text.substr(colon + 1);
  if (port_text.empty() || port_text.size() > 5) return false;
  char* end = nullptr;
  const long port = std::strtol(port_text.c_str(), &end, 10);
  if (*end != '\0' || port < 0 || port > 65535) return false;
  SetIP(text.substr(0, colon));
  SetPort(static_cast<int>(port));
  return true;
}

bool SocketAddress::ResolveIP(bool force, int* error) {
  if (error) *error = 0;
  // With no name there is nothing to look up: a forced call then succeeds only if an address is
  // set.
  if (hostname_.empty()) return ip_ != 0 || !force;
  if (ip_ != 0 && !force) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  const int rc = getaddrinfo(hostname_.c_str(), nullptr, &hints, &result);
  if (rc != 0 || result == nullptr) {
    // The error is a getaddrinfo code, not an errno value. A failed forced lookup keeps the
    // address known before.
    if (error) *error = rc != 0 ? rc : EAI_NONAME;
    return false;
  }
  const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  ip_ = ntohl(in->sin_addr.s_addr);
  freeaddrinfo(result);
  return true;
}

void SocketAddress::ToSockAddr(sockaddr_in* out) const {
  std::memset(out, 0, sizeof(*out));
  out->sin_family = AF_INET;
  out->sin_port = htons(port_);
  out->sin_addr.s_addr = htonl(ip_);
}

bool SocketAddress::FromSockAddr(const sockaddr_in& in) {
  if (in.sin_family != AF_INET) return false;
  SetIP(ntohl(in.sin_addr.s_addr));
  SetPort(ntohs(in.sin_port));
  return true;
}

bool SocketAddress::operator==(const SocketAddress& other) const {
  // Names count only while the address is 0; once resolved, two hosts with the same address and
  // port are equal whatever their names.
  return ip_ == other.ip_ && port_ == other.port_ &&
         (ip_ != 0 || hostname_ == other.hostname_);
}

bool SocketAddress::operator<(const SocketAddress& other) const {
  return std::tie(ip_, port_, hostname_) < std::tie(other.ip_, other.port_, other.hostname_);
}

std::string SocketAddress::IPToString(uint32_t ip) {
  return std::to_string((ip >> 24) & 0xFF) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
         std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

bool SocketAddress::StringToIP(const std::string& text, uint32_t* ip) {
  in_addr addr{};
  if (inet_pton(AF_INET, text.c_str(), &addr) != 1) return false;
  *ip = ntohl(addr.s_addr);
  return true;
}

uint32_t SocketAddress::StringToIP(const std::string& text) {
  uint32_t ip = 0;
  return StringToIP(text, &ip) ? ip : 0;
}

}  // namespace talk_base
