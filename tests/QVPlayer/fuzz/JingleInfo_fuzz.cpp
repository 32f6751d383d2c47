// The jingle-info answer comes from the XMPP server.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QVPlayer/JingleDomain/xmpp/JingleInfo.h"
#include "base/xml/XmlElement.h"

// Parses the input as a jingle-info query and traps if an accepted answer breaks the limits on
// server counts or token size, or names a STUN server with an unsound host or a port outside 1 to
// 65535. Text that is not XML, or that the parser refuses, ends the run without a check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Only the first 6 characters are compared, so "<queryx" is left as it is while the shorter
  // "<que" gets wrapped.
  if (text.compare(0, 6, "<query") != 0) text = "<query xmlns='google:jingleinfo'>" + text + "</query>";
  std::unique_ptr<buzz::XmlElement> query(buzz::XmlElement::ForStr(text));
  if (!query) return 0;
  qvjingle::JingleInfo info;
  if (!qvjingle::JingleInfo::Parse(*query, &info)) return 0;
  if (info.stun_servers.size() > qvjingle::JingleInfo::kMaxServers) __builtin_trap();
  if (info.relay_hosts.size() > qvjingle::JingleInfo::kMaxServers) __builtin_trap();
  if (info.relay_token.size() > qvjingle::JingleInfo::kMaxTokenBytes) __builtin_trap();
  for (const auto& server : info.stun_servers) {
    if (!qvjingle::JingleInfo::IsSoundHost(server.host) || server.port < 1 || server.port > 65535)
      __builtin_trap();
  }
  return 0;
}
