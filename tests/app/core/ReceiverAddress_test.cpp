/*
 * Runs one table of typed texts through ReceiverAddress::Problem and compares the answer with the
 * problem expected, or with the empty text where the address is taken. The refused rows also fix
 * which problem is named when a text has several.
 */
#include "app/core/ReceiverAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReceiverAddressTest, OnlyIPv4AddressesAndHostNamesAreTaken) {
  // One letter over the limit for a part between dots, so with ".lan" added it is refused as
  // kLongPart.
  const std::string long_part(64, 'a');
  // The longest part still taken. As each part of too_long keeps to it, only the total of 255 can
  // get that text refused.
  const std::string longest_part(63, 'a');
  // 4 x 63 letters and 3 dots: 255 characters.
  const std::string too_long = longest_part + "." + longest_part + "." + longest_part + "." + longest_part;
  struct Case {
    std::string typed;
    const char* problem;  // empty: taken
  };
  const Case cases[] = {
      {"192.0.2.7", ""},
      {"0.0.0.0", ""},
      {"255.255.255.255", ""},
      {"receiver", ""},
      {"Receiver-2.lan", ""},
      {"receiver.example.org.", ""},
      {"1e100.net", ""},
      {"3com", ""},
      {longest_part + ".lan", ""},
      {"", ReceiverAddress::kEmpty},
      {"999.1.1.1", ReceiverAddress::kNoIPv4},
      {"256.0.0.1", ReceiverAddress::kNoIPv4},
      {"192.0.2", ReceiverAddress::kNoIPv4},
      {"192.0.2.7.9", ReceiverAddress::kNoIPv4},
      {"192.0.2.", ReceiverAddress::kNoIPv4},
      {"192..2.7", ReceiverAddress::kNoIPv4},
      {"010.0.0.1", ReceiverAddress::kNoIPv4},
      {"12345", ReceiverAddress::kNoIPv4},
      {"...", ReceiverAddress::kNoIPv4},
      {" 192.0.2.7", ReceiverAddress::kSpace},
      {"my receiver", ReceiverAddress::kSpace},
      {"2001:db8::7", ReceiverAddress::kIPv6},
      {"::1", ReceiverAddress::kIPv6},
      {"192.0.2.7:6618", ReceiverAddress::kColon},
      {"receiver:80", ReceiverAddress::kColon},
      {"recei_ver", ReceiverAddress::kBadCharacter},
      {"r\xC3\xA9union.lan", ReceiverAddress::kBadCharacter},
      {"http://receiver", ReceiverAddress::kColon},
      {"receiver/setup", ReceiverAddress::kBadCharacter},
      {"receiver..lan", ReceiverAddress::kEmptyPart},
      {".receiver", ReceiverAddress::kEmptyPart},
      {".", ReceiverAddress::kNoIPv4},
      {"receiver.lan..", ReceiverAddress::kEmptyPart},
      {long_part + ".lan", ReceiverAddress::kLongPart},
      {"-receiver", ReceiverAddress::kHyphenAtEnd},
      {"receiver-.lan", ReceiverAddress::kHyphenAtEnd},
      {too_long, ReceiverAddress::kTooLong},
      {"receiver.123", ReceiverAddress::kDigitsLastPart},
      {"a.1.2.3", ReceiverAddress::kDigitsLastPart},
  };
  // The typed text is printed on failure, since all rows share this one line.
  for (const Case& c : cases) EXPECT_EQ(c.problem, ReceiverAddress::Problem(c.typed)) << c.typed;
}

}  // namespace
