/*
 * Sends a datagram to the directed broadcast address of each suitable IPv4 interface through one
 * UDP socket. The list from getifaddrs is filtered and turned into host-order addresses, and each
 * address gets its repeated sends in turn. The socket and the list live for one call and are
 * released before it returns.
 */
#include "QVPlayer/LanDomain/BroadcastAllInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "base/LogMessage.h"

namespace {

// A prefix match: it covers "lo" and "lo0", and any other name that begins with these two letters.
bool IsLoopbackName(const char* name) { return name && std::strncmp(name, "lo", 2) == 0; }

// The null check is needed because getifaddrs leaves the address null for an interface that has
// none.
bool IsIPv4(const sockaddr* address) { return address && address->sa_family == AF_INET; }

uint32_t HostOrderIP(const sockaddr* address) {
  return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

// Interfaces that are down or cannot broadcast would only fail the send or
// put the datagram where no receiver listens.
bool UsedForDiscovery(const ifaddrs& entry) {
  if (IsLoopbackName(entry.ifa_name)) return false;
  if (!IsIPv4(entry.ifa_addr) || !IsIPv4(entry.ifa_netmask)) return false;
  return (entry.ifa_flags & IFF_UP) && (entry.ifa_flags & IFF_BROADCAST);
}

int OpenBroadcastSocket() {
  const int sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (sock < 0) return -1;
  const int on = 1;
  // Without SO_BROADCAST the system refuses a sendto to a broadcast address.
  if (setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

int SendRepeatedly(int sock, const void* data, size_t length, uint32_t ip, int port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(ip);
  target.sin_port = htons(static_cast<uint16_t>(port));
  int result = 0;
  for (int i = 0; i < kBroadcastRepeats; ++i) {
    result = static_cast<int>(
        sendto(sock, data, length, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target));
    // A failed attempt does not stop the repeats; it shows in the log, and in the result only if
    // it was the last.
    if (result < 1) LOG_TAG(LS_INFO, "BroadcastAllInterface") << "Broadcast msg error";
  }
  return result;
}

}  // namespace

std::vector<uint32_t> DirectedBroadcastAddresses(const ifaddrs* interfaces) {
  std::vector<uint32_t> addresses;
  for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
    if (!UsedForDiscovery(*entry)) continue;
    // Sets all host bits: 0x0A010203 with mask 0xFFFFFF00 gives 0x0A010203 | 0x000000FF =
    // 0x0A0102FF.
    addresses.push_back(HostOrderIP(entry->ifa_addr) | ~HostOrderIP(entry->ifa_netmask));
  }
  return addresses;
}

int BroadcastAllInterface(const void* data, size_t length,
                          const talk_base::SocketAddress& destination) {
  const int sock = OpenBroadcastSocket();
  if (sock < 0) {
    LOG_TAG(LS_INFO, "BroadcastAllInterface") << "Broadcast msg error";
    return -1;
  }
  ifaddrs* interfaces = nullptr;
  // A failed listing gives the same 0 as a list in which no interface qualifies.
  if (getifaddrs(&interfaces) != 0) {
    close(sock);
    return 0;
  }
  int result = 0;
  for (uint32_t broadcast : DirectedBroadcastAddresses(interfaces))
    result = SendRepeatedly(sock, data, length, broadcast, destination.port());
  freeifaddrs(interfaces);
  close(sock);
  return result;
}
