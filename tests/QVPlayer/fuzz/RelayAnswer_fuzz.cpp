// A relay host's answer comes over HTTP from whoever the server named.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QVPlayer/JingleDomain/session/HttpPortAllocator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  cricket::RelayServer relay;
  if (!cricket::HttpPortAllocator::ParseAnswer(body, &relay)) return 0;
  if (relay.port < 1 || relay.port > 65535 || relay.username.empty() || relay.password.empty() ||
      relay.ip.empty() || body.size() > cricket::HttpPortAllocator::kMaxBodyBytes)
    __builtin_trap();
  return 0;
}
