#ifndef APP_CORE_RECEIVERADDRESS_H_
#define APP_CORE_RECEIVERADDRESS_H_

#include <string>

// Whether a receiver's address typed by the user can be reached: a dotted
// IPv4 address or a host name (letters, digits and hyphens in parts of at
// most 63 characters between dots, the last part not all digits). The LAN
// streams are IPv4 only, so an IPv6 address is refused too, with its own
// reason.
class ReceiverAddress {
 public:
  static constexpr const char* kEmpty =
      "No address is typed: type the receiver's IPv4 address or host name.";
  static constexpr const char* kSpace = "The address has a space in it.";
  static constexpr const char* kNoIPv4 =
      "This is no IPv4 address: it takes four numbers from 0 to 255 with dots between them.";
  static constexpr const char* kIPv6 =
      "IPv6 addresses cannot be used: receivers are reached over IPv4. Type the receiver's IPv4 "
      "address or host name.";
  static constexpr const char* kColon =
      "The address has a colon: type the receiver's IPv4 address or host name alone, without a "
      "port.";
  static constexpr const char* kBadCharacter =
      "This is no host name: a host name has only the letters a to z, digits, hyphens and dots.";
  static constexpr const char* kEmptyPart =
      "This is no host name: it has an empty part between dots.";
  static constexpr const char* kLongPart =
      "This is no host name: a part between dots is longer than 63 characters.";
  static constexpr const char* kHyphenAtEnd =
      "This is no host name: a part between dots begins or ends with a hyphen.";
  static constexpr const char* kTooLong = "This is no host name: it is longer than 253 characters.";
  static constexpr const char* kDigitsLastPart =
      "This is no host name: its last part is digits only.";

  // What is wrong with `typed`, one of the texts above; empty when it can
  // be used as it is.
  static std::string Problem(const std::string& typed);

 private:
  static bool OnlyDigitsAndDots(const std::string& text);
  // Null when there is none.
  static const char* HostNameProblem(const std::string& typed);
  static const char* PartProblem(const std::string& part);
};

#endif  // APP_CORE_RECEIVERADDRESS_H_
