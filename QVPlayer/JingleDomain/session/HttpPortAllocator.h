#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_HTTPPORTALLOCATOR_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_HTTPPORTALLOCATOR_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/JingleDomain/session/IceServers.h"
#include "base/MessageHandler.h"
#include "base/sigslot.h"

namespace talk_base {
class Thread;
}

namespace cricket {

// Asks the relay hosts of the jingle-info answer for a relay: an HTTP GET
// of /create_session with the relay token, whose answer ("key=value"
// lines: relay.ip, relay.udp_port, username, password) gives the TURN
// server and its credentials for the agents. HTTPS first, verified against
// the CA file (or the system's store); plain HTTP only when the host does
// not take TLS connections at all, never after a certificate failure. The
// answer is bounded and checked (an address, a port, printable
// credentials); the token and the credentials are never logged.
//
// Threads: made, used and destroyed on the signalling thread. Each request
// runs on a thread of its own, which posts its answer back; a new request
// or the destructor cancels the one in progress and joins its thread (the
// transfer checks the cancel flag at least every second, and no request
// lasts longer than the time-out).
class HttpPortAllocator : public talk_base::MessageHandler {
 public:
  static constexpr size_t kMaxBodyBytes = 4096;
  static constexpr const char* kPath = "/create_session";

  struct Settings {
    std::string user_agent = "QVBelongings";
    std::string ca_file;  // empty: the system's store
    long timeout_ms = 10000;
  };

  HttpPortAllocator(talk_base::Thread* signaling_thread, const Settings& settings);
  ~HttpPortAllocator() override;
  HttpPortAllocator(const HttpPortAllocator&) = delete;
  HttpPortAllocator& operator=(const HttpPortAllocator&) = delete;

  // Asks `hosts` ("name" or "name:port") in turn until one answers well.
  void RequestRelay(const std::vector<std::string>& hosts, const std::string& token,
                    const std::string& session_id);
  // The relay of the first sound answer.
  sigslot::signal1<const RelayServer&> SignalRelay;

  // Reads an answer body; false when it is too long or lacks a sound
  // address, UDP port, username or password.
  static bool ParseAnswer(const std::string& body, RelayServer* relay);

  void OnMessage(talk_base::Message* msg) override;

 private:
  enum { kMsgRelay = 1 };
  struct Request {
    std::vector<std::string> hosts;
    std::string token;
    std::string session_id;
  };

  void Cancel();
  void Run(const Request& request);
  // The body of one GET; false on any failure. `tls_refused` tells a host
  // that does not speak TLS at that address from one whose certificate
  // failed.
  bool Fetch(const std::string& url, const Request& request, std::string* body, bool* tls_refused);

  talk_base::Thread* const signaling_thread_;
  const Settings settings_;
  std::atomic<bool> cancel_{false};
  std::thread worker_;
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_HTTPPORTALLOCATOR_H_
