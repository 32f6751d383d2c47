#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLEXMPPSESSION_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLEXMPPSESSION_H_

#include <gloox/connectionlistener.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/MessageHandler.h"
#include "QVPlayer/JingleDomain/xmpp/QVJingleXmppError.h"

struct _GMainContext;

namespace gloox {
class Client;
}

namespace talk_base {
class GlibFdWatch;
class Thread;
}  // namespace talk_base

namespace qvjingle {
class GlooxTaskClient;
class XmppTaskClient;
}  // namespace qvjingle

class QVJingleConnection;

// One XMPP stream of the account: a gloox client over a QVJingleConnection
// to the server host, STARTTLS required and verified against the CA file
// (chain and the account domain's name), SASL PLAIN only (so only over the
// verified TLS), the resource "peermedia", no roster and no presence of
// gloox's own (the presence tasks send ours). The connection's descriptor
// is watched on the signalling thread's GLib context, which calls recv(0)
// whenever it is readable.
//
// It reports the stream's opening once and its end once (an end that
// Disconnect asked for is not reported). A stream that is not open within
// the login time-out ends with kNetworkTimeout.
//
// Threads: made, used and destroyed on the signalling thread; the callbacks
// run there, from inside the client's reading, so they must not destroy
// the session.
class QVJingleXmppSession : public gloox::ConnectionListener, public talk_base::MessageHandler {
 public:
  struct Settings {
    std::string user;    // the account's user part
    std::string domain;  // the account's domain: the stream's, and the certificate's name
    std::string password;  // never logged
    std::string host;      // where the connection goes
    int port = 0;
    std::string ca_file;
    int timeout_ms = 0;
    const std::atomic<bool>* cancel = nullptr;  // ends a connect in progress; not owned
  };

  QVJingleXmppSession(const Settings& settings, talk_base::Thread* signalling, _GMainContext* context,
                      std::function<void()> on_open,
                      std::function<void(QVJingleXmppError::Error)> on_closed);
  ~QVJingleXmppSession() override;
  QVJingleXmppSession(const QVJingleXmppSession&) = delete;
  QVJingleXmppSession& operator=(const QVJingleXmppSession&) = delete;

  // Starts the login; false when the server cannot be reached (then nothing
  // is reported: the caller learns it here).
  bool Connect();
  // Ends the stream; not reported.
  void Disconnect();
  bool IsOpen() const { return open_; }

  qvjingle::XmppTaskClient* tasks();
  // The gloox client itself, for the tasks that register their own iq
  // handlers (the session layer's, jingle-info). Null before Connect.
  gloox::Client* client() { return client_.get(); }

  // gloox::ConnectionListener
  void onConnect() override;
  void onDisconnect(gloox::ConnectionError error) override;
  bool onTLSConnect(const gloox::CertInfo& info) override;

  void OnMessage(talk_base::Message* msg) override;

 private:
  enum { kMsgLoginTimeout = 1, kMsgDropWatch = 2 };

  void OnReadable();

  Settings settings_;
  talk_base::Thread* const signalling_;
  _GMainContext* const context_;
  std::function<void()> on_open_;
  std::function<void(QVJingleXmppError::Error)> on_closed_;
  std::unique_ptr<gloox::Client> client_;
  QVJingleConnection* connection_ = nullptr;  // owned by client_
  std::unique_ptr<qvjingle::GlooxTaskClient> tasks_;
  std::unique_ptr<talk_base::GlibFdWatch> watch_;
  bool open_ = false;
  bool closed_ = false;     // the end has been reported, or asked for
  bool timed_out_ = false;  // the login time-out ended the stream
};

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLEXMPPSESSION_H_
