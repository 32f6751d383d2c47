// Which interfaces discovery broadcasts on, and to which address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>
#include <string>
#include <vector>

#include "QVPlayer/LanDomain/BroadcastAllInterface.h"

namespace {

// An interface list as getifaddrs gives it, built by hand.
class InterfaceList {
 public:
  struct Entry {
    std::string name;
    const char* address;  // null: no address
    const char* netmask;  // null: no netmask
    unsigned flags;
    // Given to both the address and the netmask. Rows that leave it out are IPv4.
    int family = AF_INET;
  };

  explicit InterfaceList(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) Add(entry);
    // Linked only after all nodes exist. The last node keeps the null ifa_next it was zeroed with,
    // which ends the list, and writing i + 1 < size() avoids the wrap-around that size() - 1 would
    // have on an empty list.
    for (size_t i = 0; i + 1 < nodes_.size(); ++i) nodes_[i].ifa_next = &nodes_[i + 1];
  }

  // Points into this object, so the list must outlive every use of the pointer.
  const ifaddrs* head() const { return nodes_.empty() ? nullptr : &nodes_.front(); }

 private:
  // The storage is a sockaddr_in whatever the family says, so an AF_INET6 entry still holds IPv4
  // bytes and differs only in its family tag. A null text gives a null pointer, which is how
  // getifaddrs marks a missing address.
  sockaddr* Address(const char* text, int family) {
    if (!text) return nullptr;
    sockaddr_in& address = addresses_.emplace_back();
    address.sin_family = static_cast<sa_family_t>(family);
    inet_pton(AF_INET, text, &address.sin_addr);
    return reinterpret_cast<sockaddr*>(&address);
  }

  void Add(const Entry& entry) {
    ifaddrs& node = nodes_.emplace_back();
    node = ifaddrs{};
    names_.push_back(entry.name);
    // Points at the stored copy, not at the entry's own string, which may be gone once the
    // constructor returns. The cast is needed because ifa_name is a plain char pointer.
    node.ifa_name = const_cast<char*>(names_.back().c_str());
    node.ifa_flags = entry.flags;
    node.ifa_addr = Address(entry.address, entry.family);
    node.ifa_netmask = Address(entry.netmask, entry.family);
  }

  // Deques keep every element where it is while more are added.
  std::deque<ifaddrs> nodes_;
  std::deque<sockaddr_in> addresses_;
  std::deque<std::string> names_;
};

std::vector<std::string> AsText(const std::vector<uint32_t>& addresses) {
  std::vector<std::string> texts;
  for (uint32_t ip : addresses) texts.push_back(talk_base::SocketAddress::IPToString(ip));
  return texts;
}

TEST(LanDiscoveryInterfaces, OnlyUpBroadcastIPv4InterfacesOtherThanLoopback) {
  const unsigned up = IFF_UP | IFF_BROADCAST;
  const InterfaceList list({
      {"lo", "127.0.0.1", "255.0.0.0", IFF_UP | IFF_LOOPBACK},
      {"eth0", "192.168.1.20", "255.255.255.0", up},
      {"lo:1", "10.9.9.9", "255.255.255.0", up},            // named lo...
      {"eth1", "10.1.2.3", "255.255.0.0", IFF_BROADCAST},    // down
      {"tun0", "172.16.0.5", "255.255.255.255", IFF_UP | IFF_POINTOPOINT},  // cannot broadcast
      {"eth2", "10.20.30.40", nullptr, up},                  // no netmask
      {"eth3", nullptr, nullptr, up},                        // no address
      {"eth4", "10.5.5.5", "255.255.255.0", up, AF_INET6},   // not IPv4
      {"wlan0", "198.51.100.7", "255.255.255.128", up},
  });
  EXPECT_EQ(AsText(DirectedBroadcastAddresses(list.head())),
            (std::vector<std::string>{"192.168.1.255", "198.51.100.127"}));
}

// A null head is an empty list and must not be dereferenced.
TEST(LanDiscoveryInterfaces, NoInterfaceNoAddress) {
  EXPECT_TRUE(DirectedBroadcastAddresses(nullptr).empty());
}

}  // namespace
