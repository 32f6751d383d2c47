/*
 * Turns a jingle-info query element into a bounded structure of STUN servers, relay hosts and a
 * relay token. Parse checks each value by itself, so one bad entry is skipped without losing the
 * rest.
 */
#include "QVPlayer/JingleDomain/xmpp/JingleInfo.h"

#include "base/xml/XmlElement.h"

namespace qvjingle {

namespace {

constexpr char kNsJingleInfo[] = "google:jingleinfo";

// A decimal port in 1..65535, digits only.
bool ReadPort(const std::string& text, int* port) {
  // Five digits at most keep the value within 99999, so the int cannot overflow; "70000" gets past
  // this and fails the range check below.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

// Space and control characters fail, as do bytes above 0x7e. Empty text passes, so a missing token
// simply stays empty.
bool IsPrintable(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

}  // namespace

bool JingleInfo::IsSoundHost(const std::string& host) {
  if (host.empty() || host.size() > kMaxHostBytes) return false;
  for (char c : host) {
    // The colon admits IPv6 literals; brackets, underscores and slashes are refused.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':';
    if (!ok) return false;
  }
  return true;
}

bool JingleInfo::Parse(const buzz::XmlElement& query, JingleInfo* info) {
  // Another element leaves the caller's info untouched; only a matching one resets it.
  if (query.Name() != buzz::QName(kNsJingleInfo, "query")) return false;
  *info = JingleInfo();
  const buzz::QName server_name(kNsJingleInfo, "server");
  if (const buzz::XmlElement* stun = query.FirstNamed(buzz::QName(kNsJingleInfo, "stun"))) {
    for (const buzz::XmlElement* server = stun->FirstNamed(server_name); server;
         server = server->NextNamed(server_name)) {
      Server entry;
      entry.host = server->Attr("host");
      // The limit counts accepted servers, so unusable entries take up no places.
      if (info->stun_servers.size() < kMaxServers && IsSoundHost(entry.host) &&
          ReadPort(server->Attr("udp"), &entry.port)) {
        info->stun_servers.push_back(entry);
      }
    }
  }
  if (const buzz::XmlElement* relay = query.FirstNamed(buzz::QName(kNsJingleInfo, "relay"))) {
    const std::string token = relay->TextNamed(buzz::QName(kNsJingleInfo, "token"));
    if (token.size() <= kMaxTokenBytes && IsPrintable(token)) info->relay_token = token;
    for (const buzz::XmlElement* server = relay->FirstNamed(server_name); server;
         server = server->NextNamed(server_name)) {
      const std::string& host = server->Attr("host");
      if (info->relay_hosts.size() < kMaxServers && IsSoundHost(host))
        info->relay_hosts.push_back(host);
    }
  }
  // A query with neither stun nor relay still succeeds, with empty lists.
  return true;
}

}  // namespace qvjingle
