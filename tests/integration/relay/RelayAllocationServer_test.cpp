/*
 * Runs HTTP exchanges against a RelayAllocationServer that each test starts afresh with fixed
 * relay details and a token. A request goes out byte for byte through RawHttpClient, the answer is
 * read until the server closes the connection, and Parse splits it into status, headers and body
 * for the checks. Closing is what marks the end of an answer, so each exchange opens a connection
 * of its own. The tests look at the key-value answer, at the status chosen by token, path and
 * method, and at how announced body lengths and a stalled client are handled. On a failure the
 * server's output and request log are printed before it is destroyed.
 */
#include "tests/support/RelayAllocationServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qvtest {
namespace {

constexpr const char kToken[] = "relay-token-7f3a";

// One HTTP exchange over a plain socket, so that a test controls every byte
// of the request (headers missing, a body that never comes).
class RawHttpClient {
 public:
  explicit RawHttpClient(int port) {
    // A failed socket or connect is not reported here: connected_ stays false, Send then returns
    // false and ReadUntilClosed returns an empty string.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  // The destructor closes fd_, so a copy would close the same descriptor twice.
  RawHttpClient(const RawHttpClient&) = delete;
  RawHttpClient& operator=(const RawHttpClient&) = delete;
  ~RawHttpClient() {
    if (fd_ >= 0) close(fd_);
  }

  bool Send(const std::string& bytes) {
    if (!connected_) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
      // send may take only part of the bytes, so the loop goes on from where it stopped.
      // MSG_NOSIGNAL turns a connection closed by the server into an error return; without it
      // SIGPIPE would end the whole test process.
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // Everything the server sends until it closes the connection; the wait
  // is bounded, and an answer cut short by the bound is returned as far as
  // it came.
  std::string ReadUntilClosed(int timeoutMs = 30000) {
    std::string received;
    // The deadline is set once for the whole answer, so a server that trickles bytes cannot
    // restart the wait with each one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    while (connected_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Checked before poll, because a negative timeout would make poll wait without limit.
      if (left.count() <= 0) break;
      pollfd readable{fd_, POLLIN, 0};
      // Both a timeout (0) and an error (-1) end the read. A closed connection also counts as
      // readable, and recv then returns 0.
      if (poll(&readable, 1, static_cast<int>(left.count())) != 1) break;
      const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
    return received;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

struct HttpAnswer {
  // Stays 0 when no complete head arrived, so a missing or cut answer fails a comparison with any
  // real status.
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string raw;
};

HttpAnswer Parse(const std::string& raw) {
  HttpAnswer answer;
  answer.raw = raw;
  // The head ends at the first blank line, and the 4 bytes of that separator belong to neither
  // part. Without it only raw is filled, which the failure messages print.
  const size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return answer;
  answer.body = raw.substr(end + 4);
  std::istringstream head(raw.substr(0, end));
  std::string line;
  std::getline(head, line);
  std::istringstream statusLine(line);
  std::string version;
  // Extraction splits at spaces: "HTTP/1.1 403 Forbidden" gives the version, then 403, and the
  // reason phrase is left unread.
  statusLine >> version >> answer.status;
  while (std::getline(head, line)) {
    // getline stops at '\n' and so leaves the '\r' of each line end, which would otherwise become
    // part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // HTTP header names ignore case, so lookups use one form. The cast to unsigned char is needed
    // because tolower is undefined for negative values other than EOF.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // In "Content-Type: text/plain" the colon is at 12 and the value starts at 14. A name that
    // occurs twice keeps its last value.
    answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return answer;
}

class RelayAllocationServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<RelayAllocationServer>(
        RelayAllocation{"192.0.2.7", 3478, 3479, 443, "relay-user", "relay-secret"}, kToken);
  }

  void TearDown() override {
    // The folder, output and log are read from the server object, so this has to come before the
    // reset.
    if (HasFailure()) {
      std::fprintf(stderr, "--- relay allocation server (%s) ---\n%s\n--- requests ---\n%s\n",
                   server_->Folder().c_str(), server_->Output().c_str(), server_->RequestLog().c_str());
    }
    server_.reset();
  }

  HttpAnswer Exchange(const std::string& request) {
    RawHttpClient client(server_->Port());
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
    // void. After a failed send the answer is still read and parsed.
    EXPECT_TRUE(client.Send(request));
    return Parse(client.ReadUntilClosed());
  }

  // A GET as the port allocator sends it, with `extraHeaders` ("Name: value\r\n"...).
  static std::string Get(const std::string& path, const std::string& extraHeaders) {
    // The last "\r\n" is the blank line that ends the head, so each extra header has to bring its
    // own line end.
    return "GET " + path + " HTTP/1.1\r\nHost: relay.qv.test\r\nUser-Agent: QVBelongings\r\n" + extraHeaders + "\r\n";
  }

  static std::string TokenHeaders(const std::string& talk, const std::string& relay) {
    return "X-Talk-Google-Relay-Auth: " + talk + "\r\nX-Google-Relay-Auth: " + relay + "\r\n";
  }

  RelayAllocationServer& server() { return *server_; }

 private:
  std::unique_ptr<RelayAllocationServer> server_;
};

TEST_F(RelayAllocationServerTest, TheTokenInBothHeadersGetsTheRelayInKeyValueLines) {
  const HttpAnswer answer = Exchange(Get("/create_session", TokenHeaders(kToken, kToken)));
  ASSERT_EQ(answer.status, 200) << answer.raw;
  EXPECT_EQ(answer.body,
            "relay.ip=192.0.2.7\n"
            "relay.udp_port=3478\n"
            "relay.tcp_port=3479\n"
            "relay.ssltcp_port=443\n"
            "username=relay-user\n"
            "password=relay-secret\n"
            "magic_cookie=\n");
  ASSERT_TRUE(answer.headers.count("content-type") && answer.headers.count("content-length")) << answer.raw;
  EXPECT_EQ(answer.headers.at("content-type"), "text/plain");
  // The body was read up to the close, so this compares the announced length with the bytes that
  // really came.
  EXPECT_EQ(answer.headers.at("content-length"), std::to_string(answer.body.size()));
  // The log line is written before the answer leaves.
  EXPECT_NE(server().RequestLog().find("GET /create_session 200 User-Agent=\"QVBelongings\" "
                                       "X-Talk-Google-Relay-Auth=\"" +
                                       std::string(kToken) + "\" X-Google-Relay-Auth=\"" + kToken + "\"\n"),
            std::string::npos)
      << server().RequestLog();
}

TEST_F(RelayAllocationServerTest, AnswersEachRequestByItsTokenAndPath) {
  const std::string token = kToken;
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"wrong token in both", Get("/create_session", TokenHeaders("not-the-token", "not-the-token")), 403},
      {"no token", Get("/create_session", ""), 403},
      {"token only for talk", Get("/create_session", "X-Talk-Google-Relay-Auth: " + token + "\r\n"), 403},
      {"token only for relay", Get("/create_session", "X-Google-Relay-Auth: " + token + "\r\n"), 403},
      {"one of the two wrong", Get("/create_session", TokenHeaders(token, token + "x")), 403},
      {"token prefix", Get("/create_session", TokenHeaders(token.substr(0, 4), token.substr(0, 4))), 403},
      {"empty token", Get("/create_session", TokenHeaders("", "")), 403},
      {"header names in lower case",
       Get("/create_session", "x-talk-google-relay-auth: " + token + "\r\nx-google-relay-auth: " + token + "\r\n"),
       200},
      {"a small body, read and ignored",
       "GET /create_session HTTP/1.1\r\nHost: relay.qv.test\r\n" + TokenHeaders(token, token) +
           "Content-Length: 5\r\n\r\nhello",
       200},
      {"another path", Get("/create", TokenHeaders(token, token)), 404},
      {"another method", "POST /create_session HTTP/1.1\r\n" + TokenHeaders(token, token) + "\r\n", 501},
  };
  for (const Case& c : cases) {
    // One exchange is finished before the next begins, so the log lines come in the order of the
    // cases and can be matched by index below.
    const HttpAnswer answer = Exchange(c.request);
    EXPECT_EQ(answer.status, c.status) << c.name << ":\n" << answer.raw;
    // Checked apart from the status, so that a refusal which still carried the password would
    // fail.
    const bool handsOutCredentials = answer.body.find("password=") != std::string::npos;
    EXPECT_EQ(handsOutCredentials, c.status == 200) << c.name << ":\n" << answer.raw;
  }
  // One log line per request, each with its answer.
  std::istringstream log(server().RequestLog());
  std::string line;
  size_t index = 0;
  while (std::getline(log, line) && index < cases.size()) {
    // The spaces on both sides match the status as a field of its own, not as digits inside a
    // longer word.
    EXPECT_NE(line.find(" " + std::to_string(cases[index].status) + " "), std::string::npos)
        << cases[index].name << ": " << line;
    ++index;
  }
  EXPECT_EQ(index, cases.size()) << server().RequestLog();
}

// The server never reads more of a body than it bounds, and a client that
// stalls holds up nobody else.
TEST_F(RelayAllocationServerTest, BoundsTheRequestBody) {
  const std::string token = kToken;
  {
    // A length far beyond the bound, and no body at all: the answer comes
    // without the server waiting for it.
    RawHttpClient client(server().Port());
    // If the server did wait for the body, the read would give up after 30 seconds and the status
    // would be 0 instead of 413.
    ASSERT_TRUE(client.Send("GET /create_session HTTP/1.1\r\n" + TokenHeaders(token, token) +
                            "Content-Length: 100000000\r\n\r\n"));
    const HttpAnswer answer = Parse(client.ReadUntilClosed());
    EXPECT_EQ(answer.status, 413) << answer.raw;
    EXPECT_EQ(answer.body.find("password="), std::string::npos) << answer.raw;
  }
  {
    RawHttpClient client(server().Port());
    ASSERT_TRUE(client.Send("GET /create_session HTTP/1.1\r\n" + TokenHeaders(token, token) +
                            "Transfer-Encoding: chunked\r\n\r\n"));
    // A chunked body announces no length that could be held against the bound, hence 411, Length
    // Required.
    EXPECT_EQ(Parse(client.ReadUntilClosed()).status, 411);
  }
  {
    RawHttpClient client(server().Port());
    ASSERT_TRUE(client.Send("GET /create_session HTTP/1.1\r\n" + TokenHeaders(token, token) +
                            "Content-Length: -1\r\n\r\n"));
    EXPECT_EQ(Parse(client.ReadUntilClosed()).status, 400);
  }
  // Half a body that never ends, left open while another client asks.
  RawHttpClient stalled(server().Port());
  // 15 of the 100 announced bytes are sent. The client lives until the test ends, so its
  // connection is still open during the exchange below.
  ASSERT_TRUE(stalled.Send("GET /create_session HTTP/1.1\r\n" + TokenHeaders(token, token) +
                           "Content-Length: 100\r\n\r\nonly part of it"));
  const HttpAnswer answer = Exchange(Get("/create_session", TokenHeaders(token, token)));
  EXPECT_EQ(answer.status, 200) << answer.raw;
}

}  // namespace
}  // namespace qvtest
