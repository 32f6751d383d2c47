#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLEXMPPCLIENT_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLEXMPPCLIENT_H_

#include <gloox/client.h>

#include <string>

// The account's gloox client, which sends no presence of its own. gloox's
// client announces itself once the session is bound (its stored presence,
// with a capabilities element naming the library), before anything of ours
// runs: the account's other clients would see this one leave or arrive with
// the wrong capabilities just before the presence tasks publish ours. Here
// the stream only opens; the presence tasks send the one presence.
//
// Threads: as gloox's client, the signalling thread.
class QVJingleXmppClient : public gloox::Client {
 public:
  QVJingleXmppClient(const gloox::JID& jid, const std::string& password) : gloox::Client(jid, password) {}

 private:
  // gloox calls this once the session is bound (the roster, when it is
  // managed, filled): the stream is open.
  void rosterFilled() override;
};

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLEXMPPCLIENT_H_
