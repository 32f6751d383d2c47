#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLECONNECTION_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLECONNECTION_H_

#include <gloox/connectiontcpclient.h>

#include <atomic>
#include <string>

// The XMPP client's TCP connection to the server host (which may differ
// from the account's domain). Unlike gloox's own it connects within a time
// limit that a cancel flag can cut short, waits with poll (no descriptor
// limit) and never raises SIGPIPE.
//
// Threads: the signalling thread only; the cancel flag may be set anywhere.
class QVJingleConnection : public gloox::ConnectionTCPClient {
 public:
  // `cancel` (not owned, may be null) must outlive the connection.
  QVJingleConnection(gloox::ConnectionDataHandler* handler, const gloox::LogSink& log, const std::string& host,
                     int port, int timeout_ms, const std::atomic<bool>* cancel);

  // Connects, then hands over to the client (which sends the stream header).
  gloox::ConnectionError connect() override;
  // One read of what is there (`timeout` in microseconds, as gloox's).
  gloox::ConnectionError recv(int timeout) override;
  bool send(const std::string& data) override;
  gloox::ConnectionBase* newInstance() const override;

 private:
  static constexpr int kSliceMs = 100;     // how often a connect looks at the cancel flag
  static constexpr int kSendTimeoutS = 10;  // a server that stops reading ends the send

  int ConnectWithin(int timeout_ms) const;
  int ConnectOne(const void* address, unsigned address_length, int64_t deadline_ms) const;
  bool Cancelled() const { return cancel_ != nullptr && cancel_->load(); }

  const std::string host_;
  const int port_;
  const int timeout_ms_;
  const std::atomic<bool>* const cancel_;
};

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLECONNECTION_H_
