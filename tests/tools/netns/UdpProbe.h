// Sends a datagram until the responder on the peer answers, so the test does
// not depend on when the peer process got its socket bound.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace qvtest {

struct UdpAnswer {
  std::string from;  // sender address of the answer
  std::string text;  // "<host name> <destination address> <payload>"
};

inline std::optional<UdpAnswer> ProbeUntilAnswered(const std::string& to, int port, const std::string& payload,
                                                   bool broadcast, int attempts = 50) {
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) return std::nullopt;
  const int on = 1;
  if (broadcast) setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, to.c_str(), &target.sin_addr);
  std::optional<UdpAnswer> answer;
  for (int i = 0; i < attempts && !answer; ++i) {
    sendto(sock, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
    pollfd fd{sock, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[2048];
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t n = recvfrom(sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n <= 0) continue;
    char from_text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, from_text, sizeof from_text);
    answer = UdpAnswer{from_text, std::string(buffer, static_cast<size_t>(n))};
  }
  close(sock);
  return answer;
}

}  // namespace qvtest
