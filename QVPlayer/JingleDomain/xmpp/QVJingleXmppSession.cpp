/*
 * Runs one login and the stream that follows. Connect() builds the client with its TLS, connection
 * and tasks, starts the login timer and connects; from then on the descriptor watch drives
 * client_->recv, and gloox answers through onTLSConnect, onConnect and onDisconnect. open_ and
 * closed_ are set and not cleared, so on_open_ and on_closed_ each run at most once.
 */
#include "QVPlayer/JingleDomain/xmpp/QVJingleXmppSession.h"

#include <gloox/client.h>
#include <gloox/jid.h>

#include <utility>

#include "base/GlibFdWatch.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "QVPlayer/JingleDomain/xmpp/GlooxTaskClient.h"
#include "QVPlayer/JingleDomain/xmpp/QVJingleConnection.h"
#include "QVPlayer/JingleDomain/xmpp/QVJingleTls.h"
#include "QVPlayer/JingleDomain/xmpp/QVJingleXmppClient.h"
#include "QVPlayer/JingleDomain/xmpp/XmppNames.h"

QVJingleXmppSession::QVJingleXmppSession(const Settings& settings, talk_base::Thread* signalling,
                                         _GMainContext* context, std::function<void()> on_open,
                                         std::function<void(QVJingleXmppError::Error)> on_closed)
    : settings_(settings),
      signalling_(signalling),
      context_(context),
      on_open_(std::move(on_open)),
      on_closed_(std::move(on_closed)) {}

QVJingleXmppSession::~QVJingleXmppSession() {
  closed_ = true;  // whatever the client says while it goes is not reported
  // The watch goes first so that no read starts during teardown, and the tasks go before the
  // client they were built on.
  watch_.reset();
  tasks_.reset();
  if (client_) client_->disconnect();
  client_.reset();
}

qvjingle::XmppTaskClient* QVJingleXmppSession::tasks() { return tasks_.get(); }

bool QVJingleXmppSession::Connect() {
  gloox::JID jid;
  jid.setUsername(settings_.user);
  jid.setServer(settings_.domain);
  jid.setResource(qvjingle::kPeerResource);
  client_ = std::make_unique<QVJingleXmppClient>(jid, settings_.password);
  // PLAIN passes the password on as it is, so TLS has to be required, not optional.
  client_->setTls(gloox::TLSRequired);
  client_->setSASLMechanisms(gloox::SaslMechPlain);
  client_->setCompression(false);
  // Our TLS verifies in the handshake; gloox's would not use the CA file.
  client_->setEncryptionImpl(new QVJingleTls(client_.get(), settings_.domain, settings_.ca_file));
  client_->disableRoster();
  client_->registerConnectionListener(this);
  // The client takes ownership of the connection; connection_ is only borrowed, to get at the
  // socket below.
  connection_ = new QVJingleConnection(client_.get(), client_->logInstance(), settings_.host, settings_.port,
                                       settings_.timeout_ms, settings_.cancel);
  client_->setConnectionImpl(connection_);
  tasks_ = std::make_unique<qvjingle::GlooxTaskClient>(client_.get());

  // Started before connecting, so one limit spans the TCP connect, TLS and login: with 15000 ms, a
  // connect that takes 4000 leaves 11000 for the rest.
  signalling_->PostDelayed(settings_.timeout_ms, this, kMsgLoginTimeout);
  // With false, gloox does not run its own receive loop; OnReadable does the reading.
  if (!client_->connect(false)) {
    closed_ = true;
    return false;
  }
  watch_ = std::make_unique<talk_base::GlibFdWatch>(context_, connection_->socket(), [this] { OnReadable(); });
  return true;
}

void QVJingleXmppSession::Disconnect() {
  // Set before disconnect(), so that the onDisconnect it causes returns without calling
  // on_closed_.
  closed_ = true;
  if (client_) client_->disconnect();
}

void QVJingleXmppSession::OnReadable() {
  if (client_ && watch_ && !closed_) client_->recv(0);
}

void QVJingleXmppSession::onConnect() {
  if (open_ || closed_) return;
  open_ = true;
  on_open_();
}

void QVJingleXmppSession::onDisconnect(gloox::ConnectionError error) {
  // The descriptor is gone; the watch goes on the next turn of the loop
  // (not from inside its own callback).
  signalling_->Post(this, kMsgDropWatch);
  if (closed_) return;
  closed_ = true;
  // The time-out must win here: it ends the stream with our own disconnect(), which gloox reports
  // as ConnUserDisconnected, and that would map to kNone.
  const QVJingleXmppError::Error reason =
      timed_out_ ? QVJingleXmppError::kNetworkTimeout
                 : QVJingleXmppError::FromGloox(error, client_->streamError(), client_->authError());
  on_closed_(reason);
}

// QVJingleTls has verified the chain against the CA file and the name
// against the account's domain before this is called; refuse anything else.
bool QVJingleXmppSession::onTLSConnect(const gloox::CertInfo& info) {
  const bool verified = info.chain && info.status == gloox::CertOk;
  if (!verified) {
    LOG_TAG(LS_ERROR, "onTLSConnect") << "server certificate refused for " << settings_.domain << " (status 0x"
                                      << std::hex << info.status << std::dec << ", chain "
                                      << (info.chain ? "valid" : "invalid") << ", issued for '" << info.server
                                      << "')";
  }
  // On false gloox ends the stream with ConnTlsFailed, which becomes kTls.
  return verified;
}

void QVJingleXmppSession::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case kMsgLoginTimeout:
      // The timer is not cancelled after a login or a close, so a late message has to be ignored
      // here.
      if (!open_ && !closed_ && client_) {
        // Set first, because onDisconnect reads it while disconnect() is still running.
        timed_out_ = true;
        client_->disconnect();
      }
      break;
    case kMsgDropWatch:
      watch_.reset();
      break;
    default:
      break;
  }
}
