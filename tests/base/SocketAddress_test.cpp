/*
 * Checks how socket addresses are parsed, printed, converted to and from sockaddr_in, and
 * resolved. Parsing is driven by a table; the resolver test uses the system's name lookup.
 */
#include "base/SocketAddress.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

namespace talk_base {
namespace {

struct ParseCase {
  const char* text;
  bool ok;
  // Compared only when parsing succeeds, so rejected inputs leave it empty.
  const char* printed;
};

TEST(SocketAddressTest, ParsesAndPrints) {
  const ParseCase cases[] = {
      {"192.0.2.7:6618", true, "192.0.2.7:6618"},
      {"0.0.0.0:0", true, "0.0.0.0:0"},
      {"receiver.local:80", true, "receiver.local:80"},
      {"192.0.2.7", false, ""},
      {"192.0.2.7:", false, ""},
      {"192.0.2.7:65536", false, ""},
      {"192.0.2.7:66x", false, ""},
      {":80", false, ""},
  };
  // Port 65536 is one past the largest 16-bit value. Names such as receiver.local are accepted and
  // printed back without a lookup.
  for (const ParseCase& c : cases) {
    SocketAddress address;
    EXPECT_EQ(address.FromString(c.text), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address.ToString(), c.printed) << c.text;
    }
  }
}

TEST(SocketAddressTest, HostOrderAndSockAddr) {
  SocketAddress address("192.0.2.1", 6619);
  // Host order puts the first octet highest: 192 is C0, then 00, 02 and 01.
  EXPECT_EQ(address.ip(), 0xC0000201u);
  sockaddr_in raw;
  address.ToSockAddr(&raw);
  EXPECT_EQ(raw.sin_port, htons(6619));
  EXPECT_EQ(raw.sin_addr.s_addr, htonl(0xC0000201u));
  SocketAddress back;
  ASSERT_TRUE(back.FromSockAddr(raw));
  EXPECT_EQ(back, address);
  EXPECT_FALSE(address.IsUnresolved());
}

TEST(SocketAddressTest, ResolvesLocalHostOnRequest) {
  SocketAddress address("localhost", 5222);
  EXPECT_TRUE(address.IsUnresolved());
  // Starts nonzero, so the 0 expected below must have been written by ResolveIP.
  int error = -1;
  ASSERT_TRUE(address.ResolveIP(false, &error));
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(address.IsLoopbackIP());
  EXPECT_EQ(address.ToString(), "127.0.0.1:5222");

  // The .invalid domain is reserved and never resolves.
  SocketAddress missing("no-such-host.invalid", 1);
  EXPECT_FALSE(missing.ResolveIP(false, &error));
  EXPECT_NE(error, 0);
}

}  // namespace
}  // namespace talk_base
