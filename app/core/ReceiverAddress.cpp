/*
 * Checks a typed receiver address and returns the text of the first problem found, or an empty
 * string when there is none. Text of digits and dots must parse as IPv4, text with a colon is
 * refused, and the rest is checked as a host name, part by part.
 */
#include "app/core/ReceiverAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

constexpr size_t kMaxNameLength = 253;
constexpr size_t kMaxPartLength = 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNameCharacter(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

}  // namespace

std::string ReceiverAddress::Problem(const std::string& typed) {
  if (typed.empty()) return kEmpty;
  if (typed.find_first_of(" \t\r\n") != std::string::npos) return kSpace;
  if (OnlyDigitsAndDots(typed)) {
    in_addr v4{};
    return inet_pton(AF_INET, typed.c_str(), &v4) == 1 ? "" : kNoIPv4;
  }
  // The IPv6 parse only chooses between two messages; neither outcome accepts the address.
  if (typed.find(':') != std::string::npos) {
    in6_addr v6{};
    return inet_pton(AF_INET6, typed.c_str(), &v6) == 1 ? kIPv6 : kColon;
  }
  const char* problem = HostNameProblem(typed);
  return problem ? problem : "";
}

// "999.1.1.1" reads as an address, never as a name: the last part of a
// host name is never all digits.
bool ReceiverAddress::OnlyDigitsAndDots(const std::string& text) {
  for (char c : text) {
    if (!IsDigit(c) && c != '.') return false;
  }
  return true;
}

const char* ReceiverAddress::HostNameProblem(const std::string& typed) {
  // A trailing dot only says that the name is complete.
  const std::string name =
      typed.size() > 1 && typed.back() == '.' ? typed.substr(0, typed.size() - 1) : typed;
  // Measured without the trailing dot, so 254 characters ending in a dot still pass.
  if (name.size() > kMaxNameLength) return kTooLong;
  std::string last_part;
  size_t start = 0;
  while (true) {
    const size_t dot = name.find('.', start);
    last_part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // An inner double dot, as in "a..b", yields an empty part and is refused here.
    if (const char* problem = PartProblem(last_part)) return problem;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // The part holds no dot by now, so "tv.12" is refused for its "12".
  return OnlyDigitsAndDots(last_part) ? kDigitsLastPart : nullptr;
}

const char* ReceiverAddress::PartProblem(const std::string& part) {
  if (part.empty()) return kEmptyPart;
  for (char c : part) {
    if (!IsNameCharacter(c)) return kBadCharacter;
  }
  if (part.size() > kMaxPartLength) return kLongPart;
  if (part.front() == '-' || part.back() == '-') return kHyphenAtEnd;
  return nullptr;
}
