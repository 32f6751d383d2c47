#ifndef QVPLAYER_LANDOMAIN_BROADCASTALLINTERFACE_H_
#define QVPLAYER_LANDOMAIN_BROADCASTALLINTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/SocketAddress.h"

struct ifaddrs;

// How often each datagram goes out per interface: UDP may drop one.
constexpr int kBroadcastRepeats = 3;

// The directed broadcast addresses (host byte order), in list order, of the
// interfaces that discovery uses: IPv4 with a netmask, up, able to
// broadcast, and not named "lo...".
std::vector<uint32_t> DirectedBroadcastAddresses(const ifaddrs* interfaces);

// Sends the datagram kBroadcastRepeats times to the directed broadcast
// address of every such interface, at the destination's port. Returns the
// last send's result, 0 when no interface qualified, -1 when no socket could
// be made.
int BroadcastAllInterface(const void* data, size_t length,
                          const talk_base::SocketAddress& destination);

#endif  // QVPLAYER_LANDOMAIN_BROADCASTALLINTERFACE_H_
